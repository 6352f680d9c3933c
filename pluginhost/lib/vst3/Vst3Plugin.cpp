#include "vst3/Vst3Plugin.h"

#include <cstring>
#include <string>

#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/StringBuilder.h"
#include "plugin/PluginException.h"
#include "plugin/PluginInstance.h"
#include "plugin/PluginMetadata.h"
#include "vst3/Vst3CallBoundary.h"
#include "vst3/Vst3PluginApi.h"
#include "vst3/Vst3PluginInstance.h"
#include "vst3/Vst3ResultCodes.h"

using base::core::LocalFileSystem;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace Steinberg;

namespace {

// The module's exports on Linux (the design's InitDll / ExitDll).
using ModuleEntryFunction = bool (*)(void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = IPluginFactory* (*)();

// The architecture folder of this host's code inside Contents/.
constexpr const char* kArchitectureFolder = "x86_64-linux";

// Folders of a bundle's Contents that hold code for some platform (anything but resources).
bool isCodeFolder(const String& name)
{
    return name.compare("Resources") != 0 && name.compare("moduleinfo.json") != 0 &&
           name.compare("Info.plist") != 0 && name.compare("PkgInfo") != 0;
}

bool asciiContainsIgnoreCase(const String& text, const char* needle)
{
    return text.containsIgnoreCase(String(needle));
}

}  // namespace

String vst3FixedText(const char* text, size_t capacity)
{
    return PluginInstance::decodePluginText(text, static_cast<int32_t>(strnlen(text, capacity)));
}

String vst3FixedText16(const char16_t* text, size_t capacity)
{
    size_t length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    try {
        return String(text, static_cast<int32_t>(length));
    } catch (const base::core::Exception&) {
        return String();
    }
}

Vst3Plugin::Vst3Plugin(PluginHost* host, const String& path)
    : ModuleFilePlugin(Vst3PluginApi::getInstance(), host, path)
{
}

Vst3Plugin::~Vst3Plugin()
{
    // A module dropped without the registry (failed load, tool actions) is released here.
    terminate();
    unload();
}

String Vst3Plugin::moduleFileOfBundle(const String& path)
{
    std::string native = path.toUtf8();
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    LocalFileSystem& files = LocalFileSystem::instance;
    // The file-system tree places absolute paths only (a relative one would read as its root):
    // anything else is taken as the module file itself.
    if (native.empty() || native.front() != '/')
        return String(native.c_str());
    const base::core::Path bundle = LocalFileSystem::fromNativePath(String(native.c_str()));
    if (!files.isDirectory(bundle))
        return String(native.c_str());
    const size_t slash = native.rfind('/');
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // The ending is recognised without regard to ASCII case, as the tools choose the format.
    if (name.size() > 5 && String(name.substr(name.size() - 5).c_str()).compareIgnoreCase(String(".vst3")) == 0)
        name.resize(name.size() - 5);
    const std::string contents = native + "/Contents";
    const std::string module = contents + "/" + kArchitectureFolder + "/" + name + ".so";
    const base::core::Path moduleFolder =
        LocalFileSystem::fromNativePath(String((contents + "/" + kArchitectureFolder).c_str()));
    if (!files.isDirectory(moduleFolder)) {
        // Code for other platforms only: the designed wrong-architecture failure. No Contents
        // at all falls through to the loader, which reports the missing module.
        const base::core::Path contentsPath = LocalFileSystem::fromNativePath(String(contents.c_str()));
        if (files.isDirectory(contentsPath)) {
            for (const String& entry : files.list(contentsPath)) {
                base::core::Path child = contentsPath;
                child.appendChild(entry);
                if (isCodeFolder(entry) && files.isDirectory(child))
                    throw WrongPluginArchitectureException();
            }
        }
    }
    return String(module.c_str());
}

void Vst3Plugin::load()
{
    mModuleFilePath = moduleFileOfBundle(mPath);
    mModuleHandle = Plugin::loadLibrary(*this, mModuleFilePath);

    if (auto entry = reinterpret_cast<ModuleEntryFunction>(
            DynamicLibrary::findSymbol(mModuleHandle, "ModuleEntry"))) {
        void* handle = mModuleHandle;
        if (!vst3PluginCall(false, [&] { return entry(handle); })) {
            // Not entered: never left either (ModuleExit only follows a successful entry).
            DynamicLibrary::close(mModuleHandle);
            mModuleHandle = nullptr;
            throw NotAPluginException();
        }
        mEntered = true;
    }

    auto getFactory = reinterpret_cast<GetFactoryFunction>(
        DynamicLibrary::findSymbol(mModuleHandle, "GetPluginFactory"));
    if (getFactory == nullptr)
        throw NotAPluginException();  // the destructor leaves and frees the module
    mFactory = vst3PluginCall<IPluginFactory*>(nullptr, [&] { return getFactory(); });
    if (mFactory == nullptr)
        throw PluginException(String("VST 3 entry function returned a null factory"));
    mFactory2 = vst3Query<IPluginFactory2>(mFactory);
    if (mFactory2 != nullptr)
        mFactory3 = vst3Query<IPluginFactory3>(mFactory);
    recordClasses();
}

void Vst3Plugin::recordClasses()
{
    IPluginFactory* factory = mFactory;
    IPluginFactory2* factory2 = mFactory2;
    IPluginFactory3* factory3 = mFactory3;
    // The count is asked again after every class, as a factory may grow while it is read; it is
    // bounded so a runaway count cannot keep the host reading.
    for (int32_t index = 0; index < kMaxVst3ClassesPerModule; ++index) {
        const int32 count = vst3PluginCall<int32>(0, [&] { return factory->countClasses(); });
        if (index >= count)
            break;
        // A factory may describe a class through any of its three forms: some answer only the
        // UTF-16 one (getClassInfo refuses the index). The UTF-16 form is asked when one of the
        // others did not answer.
        PClassInfo info;
        std::memset(static_cast<void*>(&info), 0, sizeof(info));
        const bool hasInfo = vst3Call([&] { return factory->getClassInfo(index, &info); }) == kResultOk;
        PClassInfo2 info2;
        std::memset(static_cast<void*>(&info2), 0, sizeof(info2));
        const bool hasInfo2 =
            factory2 != nullptr && vst3Call([&] { return factory2->getClassInfo2(index, &info2); }) == kResultOk;
        PClassInfoW infoW;
        std::memset(static_cast<void*>(&infoW), 0, sizeof(infoW));
        const bool hasInfoW = factory3 != nullptr && (!hasInfo || !hasInfo2) &&
                              vst3Call([&] { return factory3->getClassInfoUnicode(index, &infoW); }) == kResultOk;
        // Without any answer the first form is read as getClassInfo left it (zeroed unless the
        // plug-in wrote it), as before.
        const bool fromInfo = hasInfo || (!hasInfo2 && !hasInfoW);
        const char* category = fromInfo ? info.category : hasInfo2 ? info2.category : infoW.category;
        // The whole NUL-terminated field, case-sensitive.
        if (strncmp(category, kAudioModuleClass, PClassInfo::kCategorySize) != 0 ||
            strnlen(category, PClassInfo::kCategorySize) != std::strlen(kAudioModuleClass))
            continue;
        Vst3ClassRecord record;
        std::memcpy(record.classId, fromInfo ? info.cid : hasInfo2 ? info2.cid : infoW.cid, sizeof(TUID));
        record.idText = classIdText(FUID::fromTUID(record.classId));
        record.cardinality = fromInfo ? info.cardinality : hasInfo2 ? info2.cardinality : infoW.cardinality;
        record.name = fromInfo   ? vst3FixedText(info.name, sizeof(info.name))
                      : hasInfo2 ? vst3FixedText(info2.name, sizeof(info2.name))
                                 : vst3FixedText16(infoW.name, PClassInfo::kNameSize);
        if (factory2 != nullptr) {
            record.hasInfo2 = true;
            if (hasInfo2 || !hasInfoW) {
                record.classFlags = info2.classFlags;
                record.subCategories = vst3FixedText(info2.subCategories, sizeof(info2.subCategories));
                record.vendor = vst3FixedText(info2.vendor, sizeof(info2.vendor));
                record.version = vst3FixedText(info2.version, sizeof(info2.version));
                record.sdkVersion = vst3FixedText(info2.sdkVersion, sizeof(info2.sdkVersion));
            } else if (hasInfoW) {
                record.classFlags = infoW.classFlags;
                record.subCategories = vst3FixedText(infoW.subCategories, sizeof(infoW.subCategories));
                record.vendor = vst3FixedText16(infoW.vendor, PClassInfoW::kVendorSize);
                record.version = vst3FixedText16(infoW.version, PClassInfoW::kVersionSize);
                record.sdkVersion = vst3FixedText16(infoW.sdkVersion, PClassInfoW::kVersionSize);
            }
        }
        // A later class with the same id replaces the record but keeps its own list entry.
        mClassById[record.idText] = mClassList.size();
        mClassList.push_back(record);
    }
}

void Vst3Plugin::terminate()
{
    vst3Release(mFactory3);
    vst3Release(mFactory2);
    vst3Release(mFactory);
    if (!mEntered || mModuleHandle == nullptr)
        return;
    mEntered = false;
    if (auto exitModule = reinterpret_cast<ModuleExitFunction>(
            DynamicLibrary::findSymbol(mModuleHandle, "ModuleExit")))
        vst3PluginCall(false, [&] { return exitModule(); });
}

void Vst3Plugin::unload()
{
    if (mModuleHandle == nullptr)
        return;
    DynamicLibrary::close(mModuleHandle);
    mModuleHandle = nullptr;
}

bool Vst3Plugin::listPluginIds(std::vector<String>& ids)
{
    for (const Vst3ClassRecord& record : mClassList)
        ids.push_back(record.idText);
    return true;
}

const Vst3ClassRecord* Vst3Plugin::findClass(const String& idText) const
{
    const auto found = mClassById.find(idText);
    return found != mClassById.end() ? &mClassList[found->second] : nullptr;
}

String Vst3Plugin::getClassName(const String& idText) const
{
    const Vst3ClassRecord* record = findClass(idText);
    return record != nullptr ? record->name : String();
}

String Vst3Plugin::getClassVersion(const String& idText) const
{
    const Vst3ClassRecord* record = findClass(idText);
    return record != nullptr ? record->version : String();
}

String Vst3Plugin::getSubCategoriesText(const String& idText) const
{
    const Vst3ClassRecord* record = findClass(idText);
    return record != nullptr ? record->subCategories : String();
}

std::vector<String> Vst3Plugin::getSubCategories(const String& idText) const
{
    std::vector<String> pieces;
    const String text = getSubCategoriesText(idText);
    if (!text.isNull() && text.length() > 0)
        text.split('|', pieces);
    return pieces;
}

String Vst3Plugin::getCategory(const String& idText) const
{
    const std::vector<String> pieces = getSubCategories(idText);
    StringBuilder joined;
    for (size_t i = 1; i < pieces.size(); ++i) {
        if (i >= 2)
            joined << " / ";
        joined << pieces[i];
    }
    String category = joined.toString();
    if (category.isNull() || category.length() == 0)
        category = getSubCategoriesText(idText);
    return category;
}

String Vst3Plugin::getFactoryVendor() const
{
    IPluginFactory* factory = mFactory;
    if (factory == nullptr)
        return String();
    PFactoryInfo info;
    std::memset(static_cast<void*>(&info), 0, sizeof(info));
    vst3Call([&] { return factory->getFactoryInfo(&info); });
    return vst3FixedText(info.vendor, sizeof(info.vendor));
}

String Vst3Plugin::resolvePluginId(const String& pluginId) const
{
    if ((pluginId.isNull() || pluginId.length() == 0) && mClassList.size() == 1)
        return mClassList.front().idText;
    return pluginId;
}

SmartPtr<PluginMetadata> Vst3Plugin::scanMetadata(const String& pluginId)
{
    const String id = resolvePluginId(pluginId);
    return SmartPtr<PluginMetadata>(new PluginMetadata(getFactoryVendor(), getClassName(id),
                                                       &Vst3PluginApi::getInstance(), id,
                                                       getClassVersion(id), getCategory(id),
                                                       pluginKindsFromSubCategories(getSubCategories(id), false)));
}

void Vst3Plugin::createInstance(SmartPtr<PluginInstance>& out, int32_t instanceId, const String& pluginId,
                                int32_t sampleRate, int32_t blockSize, bool realtime, int32_t channelPurpose,
                                const String& creationTextA, const String& creationTextB)
{
    if (mFactory == nullptr)
        throw PluginException((StringBuilder() << "VST 3 module is not loaded: " << mPath).toString());
    // Only a class the factory described is asked for: an id it does not carry would come back
    // as a null component, which names neither the id nor the cause.
    const String id = resolvePluginId(pluginId);
    FUID parsed;
    if (!parseClassIdText(id, parsed) || findClass(classIdText(parsed)) == nullptr) {
        StringBuilder text;
        text << "No VST3 plug-in class found with id " << (id.isNull() ? String("") : id) << " in " << mPath;
        throw PluginException(text.toString());
    }
    SmartPtr<Vst3PluginInstance> instance(new Vst3PluginInstance(
        mHost, this, instanceId, id, sampleRate, blockSize, realtime,
        channelPurpose, creationTextA, creationTextB));
    instance->setUp();  // throws; the reference above releases the half-made instance
    out = instance;
}

std::vector<int32_t> pluginKindsFromSubCategories(const std::vector<String>& pieces, bool noDefault)
{
    std::vector<int32_t> kinds;
    for (const String& piece : pieces) {
        if (piece.compareIgnoreCase(String("instrument")) == 0 || asciiContainsIgnoreCase(piece, "synth"))
            kinds.push_back(PLUGIN_KIND_INSTRUMENT);
        else if (piece.compareIgnoreCase(String("fx")) == 0)
            kinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
    }
    if (kinds.empty() && !noDefault)
        kinds.push_back(PLUGIN_KIND_AUDIO_EFFECT);
    return kinds;
}
