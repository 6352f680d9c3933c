#pragma once

// Vst3Plugin: one loaded VST 3 module. On Linux a module is the bundle folder NAME.vst3 whose
// code is NAME.vst3/Contents/x86_64-linux/NAME.so (a plain shared object named *.vst3 is also
// taken). Loading enters the module (ModuleEntry), takes its factory and records the factory's
// audio processor classes ("Audio Module Class") once, in factory order (a class getClassInfo
// refuses is asked of getClassInfo2, then of IPluginFactory3::getClassInfoUnicode); afterwards the
// module answers the plug-in model's questions from that record: the plug-in ids (each the
// class id as 32 upper-case hexadecimal digits), the metadata record of one id, and new
// instances (Vst3PluginInstance).
//
// Ownership: counted (SmartPtr) like every Plugin. The module holds one reference of each
// factory interface. They are released, the module left (ModuleExit, only after an entry that
// succeeded) and the library freed exactly once: by terminate() and unload() of the module
// registry, or else by the destructor, on every path including a failed load.
//
// Threads: the host's main thread (the thread of a tool action outside the host); the class
// record is written only while loading and read afterwards.

#include <cstdint>
#include <map>
#include <vector>

#include "plugin/ModuleFilePlugin.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

class PluginHost;

// What the module says about one recorded class: the texts of its PClassInfo and, when the
// factory offers IPluginFactory2, of its PClassInfo2 (empty otherwise); a form the factory
// refuses is filled from the next one that answers (PClassInfo2, then PClassInfoW).
struct Vst3ClassRecord
{
    Steinberg::TUID classId = {};
    base::core::String idText;
    int32_t cardinality = 0;
    base::core::String name;
    bool hasInfo2 = false;
    uint32_t classFlags = 0;
    base::core::String subCategories;  // pieces separated by '|', as the module wrote them
    base::core::String vendor;
    base::core::String version;
    base::core::String sdkVersion;
};

class Vst3Plugin : public ModuleFilePlugin
{
public:
    // The PClassInfo category of the classes that are plug-ins.
    static constexpr const char* kAudioModuleClass = "Audio Module Class";

    // Stores host (may be null for tool actions, not owned) and path; loads nothing yet.
    Vst3Plugin(PluginHost* host, const base::core::String& path);
    ~Vst3Plugin() override;

    // Loads the module's code, enters it, takes its factory and records the classes. Throws the
    // loader's PluginException (or WrongPluginArchitectureException for a bundle that holds
    // only another platform's code), NotAPluginException when ModuleEntry answers false or
    // GetPluginFactory is missing, PluginException "VST 3 entry function returned a null
    // factory" when it gives none.
    void load();

    // Releases the factory interfaces, then calls ModuleExit when ModuleEntry succeeded.
    void terminate() override;
    // Frees the library (nothing once freed).
    void unload() override;
    // An empty id means the module's only class when it recorded exactly one. Throws
    // PluginException "No VST3 plug-in class found with id <id> in <path>" for an id that no
    // recorded class carries, else the instance's set-up failure (PluginException).
    void createInstance(base::core::SmartPtr<PluginInstance>& out, int32_t instanceId,
                        const base::core::String& pluginId, int32_t sampleRate, int32_t blockSize,
                        bool realtime, int32_t channelPurpose, const base::core::String& creationTextA,
                        const base::core::String& creationTextB) override;
    using ModuleFilePlugin::listPluginIds;
    // Appends the ids of the recorded classes in factory order; always true for VST 3.
    bool listPluginIds(std::vector<base::core::String>& ids) override;
    base::core::SmartPtr<PluginMetadata> scanMetadata(const base::core::String& pluginId) override;

    // The recorded classes in factory order (one entry per recorded class, also for a repeated
    // id), for the metadata service.
    const std::vector<Vst3ClassRecord>& getClassRecords() const { return mClassList; }
    // The record of an id (the last class with that id), or null.
    const Vst3ClassRecord* findClass(const base::core::String& idText) const;

    // Queries by id text; an id the module did not record gives the empty text.
    base::core::String getClassName(const base::core::String& idText) const;
    base::core::String getClassVersion(const base::core::String& idText) const;
    base::core::String getSubCategoriesText(const base::core::String& idText) const;
    std::vector<base::core::String> getSubCategories(const base::core::String& idText) const;
    // The sub-categories after the first joined with " / ", else the whole sub-category text.
    base::core::String getCategory(const base::core::String& idText) const;
    // The factory's vendor, asked anew for each call.
    base::core::String getFactoryVendor() const;

    Steinberg::IPluginFactory* getFactory() const { return mFactory; }
    // The module's code file (inside the bundle).
    const base::core::String& getModuleFilePath() const { return mModuleFilePath; }
    // The id the instance is made for: pluginId, or the only class's id when pluginId is empty.
    base::core::String resolvePluginId(const base::core::String& pluginId) const;

    // The code file of a bundle path: NAME.vst3/Contents/x86_64-linux/NAME.so for a folder, the
    // path itself otherwise. Throws WrongPluginArchitectureException when the folder's
    // Contents hold another platform's code and none for this one.
    static base::core::String moduleFileOfBundle(const base::core::String& path);

private:
    void recordClasses();

    base::core::String mModuleFilePath;
    bool mEntered = false;
    Steinberg::IPluginFactory* mFactory = nullptr;
    Steinberg::IPluginFactory2* mFactory2 = nullptr;
    Steinberg::IPluginFactory3* mFactory3 = nullptr;  // asked for classes the other forms refuse
    std::vector<Vst3ClassRecord> mClassList;
    std::map<base::core::String, size_t> mClassById;  // index into mClassList
};

// The plug-in kinds of a sub-category list: "instrument" (ASCII case ignored) or any piece
// containing "synth" 1, "fx" 0, one kind per piece at most, repeats kept. Without any and
// with noDefault false: {0}.
std::vector<int32_t> pluginKindsFromSubCategories(const std::vector<base::core::String>& pieces,
                                                  bool noDefault);

// A text a plug-in wrote into a fixed char array: read up to the first NUL or the array's end,
// UTF-8, else Latin-1.
base::core::String vst3FixedText(const char* text, size_t capacity);
// The same for UTF-16 arrays (String128 and the like).
base::core::String vst3FixedText16(const char16_t* text, size_t capacity);
