/*
 * Turns a vst3 class id into 32 upper-case hex digits when it parses, keeps any other id as given,
 * and writes the ABI and the id as two strings.
 */
#include "tools/UniversalPluginId.h"

#include "base/core/OutputStream.h"
#include "tools/PluginTexts.h"

using base::core::String;

namespace {

// The value of one hex digit of either case, or -1 for any other character.
int32_t hexValue(int32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 32 digits of a class id in registry form or plain, upper case; null for anything else.
String classIdDigits(const String& text)
{
    static const char kDigits[] = "0123456789ABCDEF";
    const int32_t length = text.length();
    // 38 characters are the 32 digits plus two braces and four hyphens.
    const bool registry = length == 38;
    if (!registry && length != 32)
        return String();
    std::string digits;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t c = text.charAt(i);
        if (registry) {
            if (i == 0 && c == '{')
                continue;
            if (i == 37 && c == '}')
                continue;
            // The registry layout has '{' at 0, hyphens at 9, 14, 19 and 24, and '}' at 37, with
            // digits everywhere else.
            if ((i == 9 || i == 14 || i == 19 || i == 24) && c == '-')
                continue;
            // A separator position that holds anything but its separator rejects the whole text.
            if (i == 0 || i == 37 || i == 9 || i == 14 || i == 19 || i == 24)
                return String();
        }
        const int32_t value = hexValue(c);
        if (value < 0)
            return String();
        // The table maps each value to its upper-case digit, so 'a' and 'A' both give 'A'.
        digits.push_back(kDigits[value]);
    }
    return String(digits.c_str());
}

}  // namespace

String universalPluginIdText(const String& abi, const String& id)
{
    if (abi.compareIgnoreCase(String("vst3")) == 0) {
        String digits = classIdDigits(id);
        // A null result means the text is not a class id, so the id falls through unchanged.
        if (!digits.isNull())
            return digits;
    }
    return id;
}

void writeUniversalPluginId(const clap_universal_plugin_id& id, base::core::OutputStream& out)
{
    const String abi = plugin_texts::decodeOrNull(id.abi);
    out.writeString(abi);
    out.writeString(universalPluginIdText(abi, plugin_texts::decodeOrNull(id.id)));
}
