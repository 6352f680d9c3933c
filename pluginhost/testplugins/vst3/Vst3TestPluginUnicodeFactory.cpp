// The test bundle's UTF-16-only factory: a wrapper around the bundle's own factory that answers
// kResultFalse to getClassInfo and getClassInfo2, as factories do that describe their classes
// only in UTF-16, and describes each class through getClassInfoUnicode with its name followed by
// kUnicodeNameSuffix. Instances are made by the bundle's own factory.

#include "Vst3TestPluginUnicodeFactory.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "Vst3TestPluginModes.h"

using namespace Steinberg;

namespace vst3_test_plugin {
namespace {

void copyUtf8AsUtf16(char16* out, size_t capacity, const char* text, const char16_t* suffix)
{
    // The test plug-in's texts are ASCII; the suffix is UTF-16 already.
    size_t i = 0;
    for (; text[i] != 0 && i + 1 < capacity; ++i)
        out[i] = static_cast<char16>(text[i]);
    for (size_t s = 0; suffix != nullptr && suffix[s] != 0 && i + 1 < capacity; ++s, ++i)
        out[i] = static_cast<char16>(suffix[s]);
    out[i] = 0;
}

class UnicodeOnlyFactory : public IPluginFactory3
{
public:
    void wrap(IPluginFactory2* inner) { mInner = inner; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        const FUID wanted = FUID::fromTUID(iid);
        if (wanted == FUnknown::iid || wanted == IPluginFactory::iid || wanted == IPluginFactory2::iid ||
            wanted == IPluginFactory3::iid) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // A static object of the module: counting only.
    uint32 PLUGIN_API addRef() override { return ++mReferences; }
    uint32 PLUGIN_API release() override { return --mReferences; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override { return mInner->getFactoryInfo(info); }
    int32 PLUGIN_API countClasses() override { return mInner->countClasses(); }
    tresult PLUGIN_API getClassInfo(int32, PClassInfo*) override { return kResultFalse; }
    tresult PLUGIN_API getClassInfo2(int32, PClassInfo2*) override { return kResultFalse; }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        PClassInfo2 described;
        const tresult result = mInner->getClassInfo2(index, &described);
        if (result != kResultOk)
            return result;
        std::memset(static_cast<void*>(info), 0, sizeof(*info));
        std::memcpy(info->cid, described.cid, sizeof(TUID));
        info->cardinality = described.cardinality;
        std::memcpy(info->category, described.category, sizeof(info->category));
        copyUtf8AsUtf16(info->name, PClassInfo::kNameSize, described.name, kUnicodeNameSuffix);
        info->classFlags = described.classFlags;
        std::memcpy(info->subCategories, described.subCategories, sizeof(info->subCategories));
        copyUtf8AsUtf16(info->vendor, PClassInfoW::kVendorSize, described.vendor, nullptr);
        copyUtf8AsUtf16(info->version, PClassInfoW::kVersionSize, described.version, nullptr);
        copyUtf8AsUtf16(info->sdkVersion, PClassInfoW::kVersionSize, described.sdkVersion, nullptr);
        return kResultOk;
    }
    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        return mInner->createInstance(cid, iid, obj);
    }

private:
    IPluginFactory2* mInner = nullptr;
    std::atomic<uint32> mReferences{0};
};

UnicodeOnlyFactory gUnicodeFactory;

// Whether this module's code file is the copy's: the same code serves both bundles.
bool isUnicodeBundle()
{
    Dl_info where{};
    if (dladdr(reinterpret_cast<void*>(&isUnicodeBundle), &where) == 0 || where.dli_fname == nullptr)
        return false;
    const char* slash = std::strrchr(where.dli_fname, '/');
    const char* name = slash != nullptr ? slash + 1 : where.dli_fname;
    return std::strncmp(name, kUnicodeBundleName, std::strlen(kUnicodeBundleName)) == 0;
}

}  // namespace

IPluginFactory* exportedFactory(IPluginFactory2* inner)
{
    if (!isUnicodeBundle()) {
        inner->addRef();
        return inner;
    }
    gUnicodeFactory.wrap(inner);
    gUnicodeFactory.addRef();
    return &gUnicodeFactory;
}

}  // namespace vst3_test_plugin
