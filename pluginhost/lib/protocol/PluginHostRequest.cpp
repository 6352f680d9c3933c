#include "protocol/PluginHostRequest.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "protocol/AllRequests.h"
#include "protocol/PluginHostResponse.h"

using base::core::SmartPtr;

namespace {

std::vector<PluginHostRequest::RegistryEntry>& registry()
{
    static std::vector<PluginHostRequest::RegistryEntry> entries;
    return entries;
}

}  // namespace

void PluginHostRequest::registerAll()
{
    auto& entries = registry();
    if (!entries.empty())
        return;
    entries.reserve(kRequestClassCount);
#define PLUGINHOST_REGISTER_REQUEST(Class, awaits, sentAtOnce, flushed)   \
    Class::sTypeId = static_cast<int32_t>(entries.size()) + 1;             \
    entries.push_back(RegistryEntry{Class::sTypeId, #Class, &Class::create});
    PLUGINHOST_REQUEST_TABLE(PLUGINHOST_REGISTER_REQUEST)
#undef PLUGINHOST_REGISTER_REQUEST
}

void PluginHostRequest::destroyRegistry()
{
    std::vector<RegistryEntry>().swap(registry());
}

const std::vector<PluginHostRequest::RegistryEntry>& PluginHostRequest::getRegistry()
{
    return registry();
}

SmartPtr<PluginHostRequest> PluginHostRequest::read(PluginHostProxyHandler* handler,
                                                    base::core::InputStream& in)
{
    int32_t typeId = in.readInt32();
    const auto& entries = registry();
    if (typeId < 1 || typeId > static_cast<int32_t>(entries.size())) {
        base::core::StringBuilder message;
        message << "Unknown request type " << typeId;
        throw base::core::IOException(message.toString());
    }
    SmartPtr<PluginHostRequest> request(entries[typeId - 1].factory(handler));
    if (request->awaitsReply())
        request->_asyncRequestId = in.readInt32();
    request->readFields(in);
    return request;
}

void PluginHostRequest::appendFields(base::core::StringBuilder&) const {}

bool PluginHostRequest::isForPluginInstance(int32_t) const
{
    return false;
}

void PluginHostRequest::readFields(base::core::InputStream&) {}

void PluginHostRequest::writeFields(base::core::OutputStream&) const {}

SmartPtr<PluginHostReply> PluginHostRequest::createReply(base::core::InputStream&) const
{
    return SmartPtr<PluginHostReply>(new PluginHostVoidReply());
}

base::core::String PluginHostRequest::toString() const
{
    base::core::StringBuilder builder;
    builder << getTypeName() << "(";
    appendFields(builder);
    builder << ")";
    return builder.toString();
}
