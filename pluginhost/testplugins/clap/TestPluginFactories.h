#pragma once
// The test plug-in's preset-discovery factory and state-converter factory: what they offer and
// how a test makes them misbehave. Tests include this header for the ids and texts below.
//
// Both factories are offered unless the environment variable kNoFactoriesVariable is set (to
// anything) when the host asks clap_entry.get_factory: the module then looks like one without
// preset discovery and without state converters.
//
// The plug-in factory answers an id it does not list with null, unless the environment
// variable kAnyIdVariable is set (to anything) when create_plugin is called: it then creates the
// gain (kGainId) for any id, as modules do that ignore the id they are asked for.
//
// Preset discovery, providers in factory order:
//   0 kPresetProviderId          "Test Presets": file types kPresetFileType (".ztp", one preset
//                                per file) and kBankFileType (".ztb", a container of presets);
//                                locations: "Test presets" of kind file at the folder named by
//                                the environment variable kPresetRootVariable (read in init; a
//                                folder that does not exist when unset) with flags 1, and
//                                "Built-in" of kind plug-in (null location) with flags 0; one
//                                sound pack (flags with bit 31 set).
//   1 kOddProviderId             "Odd Presets": a file type with a null description and the
//                                extension "FXP" in capitals, a location whose name is not
//                                valid UTF-8 (kind file, the same folder + "/odd").
//   2 kInitFailsProviderId       declares a file type, then init answers false.
//   3 kNullVendorProviderId      descriptor vendor null.
//   4 kBadNameProviderId         descriptor name holds the byte 0xFF.
//   5                            descriptor of CLAP version 0.9.0 (left out silently).
//   6 kNotCreatedProviderId      create answers null.
//   7                            get_descriptor answers null.
//
// get_metadata of the file kind reads the file named by the location. Each line of the file is
// one instruction, fields separated by a tab, passed to the receiver byte for byte (so a test
// can write texts that are not UTF-8):
//   begin NAME [LOADKEY]     begin_preset (without LOADKEY the load key is null)
//   plugin ABI ID            add_plugin_id
//   pack ID                  set_soundpack_id
//   flags N                  set_flags (decimal, unsigned 32-bit)
//   creator TEXT / description TEXT / feature TEXT
//   timestamps C M           set_timestamps (decimal, unsigned 64-bit)
//   extra KEY VALUE          add_extra_info
//   error CODE TEXT          on_error
//   fail                     get_metadata answers false (after the lines before it)
// A file that cannot be opened gets on_error(errno, "Could not open " + path) and false.
// The plug-in kind answers two presets, kBuiltInPresetA and kBuiltInPresetB, each with the
// plug-in id {"clap", kGainId}.
//
// State converters, in factory order:
//   0 kClapConverterId     clap {kOldGainId} -> clap {kGainId}
//   1 kFromVst2ConverterId vst2 {"1234"} -> clap {kGainId}
//   2 kToVst2ConverterId   clap {kGainId} -> vst2 {"1234"}
//   3 kOddAbiConverterId   au {"x"} -> clap {kGainId}
//   4 kClapConverterId again (name "Duplicate"): only the first stays
//   5 CLAP version 0.9.0 (skipped with a warning)
//   6 id null (skipped with a warning)
//   7 get_descriptor answers null (warning with the index)
//   8 kNotCreatedConverterId: create answers null
//   9 kFromVst3ConverterId vst3 {kVst3TestId} -> clap {kGainId}
//  10 kToVst3ConverterId   clap {kGainId} -> vst3 {kVst3TestId}
// Every converter's convert_state copies the input and appends kConvertedSuffix; an input that
// begins with kFailingState answers false with kConvertFailedMessage, a failed read with "read
// failed". convert_normalized_value:
// parameter 1 -> 101 with value - 0.3; parameter 2 fails; parameter 3 -> 103 below 0.55 and
// 104 from there; any other id n -> n + 100 with the value unchanged.

namespace zelvor::testplugin {

inline constexpr char kNoFactoriesVariable[] = "ZELVOR_TEST_PLUGIN_NO_FACTORIES";
inline constexpr char kPresetRootVariable[] = "ZELVOR_TEST_PLUGIN_PRESET_ROOT";
inline constexpr char kAnyIdVariable[] = "ZELVOR_TEST_PLUGIN_ANY_ID";
inline constexpr char kMissingPresetRoot[] = "/nonexistent/zelvor-test-presets";

inline constexpr char kPresetProviderId[] = "com.zelvor.test.presets";
inline constexpr char kOddProviderId[] = "com.zelvor.test.presets-odd";
inline constexpr char kInitFailsProviderId[] = "com.zelvor.test.presets-init-fails";
inline constexpr char kNullVendorProviderId[] = "com.zelvor.test.presets-null-vendor";
inline constexpr char kBadNameProviderId[] = "com.zelvor.test.presets-bad-name";
inline constexpr char kNotCreatedProviderId[] = "com.zelvor.test.presets-not-created";
inline constexpr char kPresetProviderVendor[] = "Zelvor Test";
inline constexpr char kPresetFileType[] = "ztp";
inline constexpr char kBankFileType[] = "ztb";
inline constexpr char kBuiltInPresetA[] = "Init";
inline constexpr char kBuiltInPresetB[] = "Bright";

inline constexpr char kOldGainId[] = "com.zelvor.test.old-gain";
inline constexpr char kClapConverterId[] = "com.zelvor.test.convert.clap";
inline constexpr char kFromVst2ConverterId[] = "com.zelvor.test.convert.from-vst2";
inline constexpr char kToVst2ConverterId[] = "com.zelvor.test.convert.to-vst2";
inline constexpr char kOddAbiConverterId[] = "com.zelvor.test.convert.odd-abi";
inline constexpr char kNotCreatedConverterId[] = "com.zelvor.test.convert.not-created";
inline constexpr char kVst2TestId[] = "1234";
inline constexpr char kFromVst3ConverterId[] = "com.zelvor.test.convert.from-vst3";
inline constexpr char kToVst3ConverterId[] = "com.zelvor.test.convert.to-vst3";
// The VST 3 test gain's class id in the braced form with dashes (the converter parses any form).
inline constexpr char kVst3TestId[] = "{5A454C56-4F52-5653-5433-4741494E0001}";
inline constexpr char kConvertedSuffix[] = "-converted";
inline constexpr char kFailingState[] = "fail";
inline constexpr char kConvertFailedMessage[] = "the state asked to fail";

// The factories for clap_entry.get_factory (null when kNoFactoriesVariable is set).
const void* presetDiscoveryFactory();
const void* stateConverterFactory();

}  // namespace zelvor::testplugin
