// Fuzzes the text decoders (UTF-8, UTF-16LE, UTF-16BE, Latin-1, ASCII) in both of their forms:
// over an InputStream and over bytes in memory (ByteCursor), which promise to give the same
// characters, consume the same bytes and fail the same way.
//
// Input: byte 0 picks the encoding (mod 5) and the operation (bits 4-5: readString,
// readStringUntil, decodeChar one by one); byte 1 is the character maximum (0xFF: no limit);
// byte 2 the terminator of readStringUntil; the rest is the text.
// Properties: both forms agree on result, consumed bytes and failure; a whole text decoded
// without fault encodes back to bytes that decode to the same text (UTF-16 texts with lone
// surrogates excepted).

#include <string>

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"
#include "support/FuzzTarget.h"

using namespace base::core;

namespace {

const TextEncoding* const kEncodings[] = {&TextEncoding::UTF8, &TextEncoding::UTF16LE,
                                          &TextEncoding::UTF16BE, &TextEncoding::LATIN1,
                                          &TextEncoding::ASCII};
constexpr int kEncodingCount = 5;

// What one decoding did: the text (or the characters, for decodeChar), and how it ended.
struct Outcome {
    String text;
    std::u32string characters;
    int failure = 0;  // 0 none, 1 end of stream, 2 decoding, 3 other IOException
    String message;
    size_t consumed = 0;
};

template <typename Run>
void capture(Outcome& outcome, Run run)
{
    try {
        run();
    } catch (const EOSException& e) {
        outcome.failure = 1;
        outcome.message = e.getMessage();
    } catch (const TextDecodingException& e) {
        outcome.failure = 2;
        outcome.message = e.getMessage();
    } catch (const IOException& e) {
        outcome.failure = 3;
        outcome.message = e.getMessage();
    }
}

void appendDecoded(Outcome& outcome, const DecodedChar& c)
{
    outcome.characters += static_cast<char32_t>(c.codePoint);
    if (c.hasSecond)
        outcome.characters += static_cast<char32_t>(c.second);
}

// True when encoding the text and decoding it again must give the text back.
bool reversible(const TextEncoding& encoding, const String& text)
{
    for (int32_t i = 0; i < text.length(); ++i) {
        const auto unit = static_cast<uint32_t>(text.charAt(i));
        // The UTF-8 encoder leaves values above 0x10FFFF out.
        if (&encoding == &TextEncoding::UTF8 && unit > 0x10FFFF)
            return false;
        // A lone UTF-16 surrogate is kept, but once a dropped NUL has brought it next to a
        // pair, the decoder pairs it differently (a high surrogate takes any next unit along).
        if (encoding.getCodeUnitSize() == 2 && unit >= 0xD800 && unit <= 0xDFFF)
            return false;
    }
    return true;
}

void checkRoundTrip(const TextEncoding& encoding, const uint8_t* text, size_t size)
{
    TextEncoding::ByteCursor cursor(text, size);
    String decoded;
    try {
        decoded = encoding.readString(cursor, -1);
    } catch (const IOException&) {
        return;
    }
    if (!reversible(encoding, decoded))
        return;
    fuzz::Bytes bytes = fuzz::writtenBytes(BigEndian, [&](OutputStream& out) {
        encoding.encodeString(decoded, out);
    });
    TextEncoding::ByteCursor again(bytes.data(), bytes.size());
    FUZZ_CHECK(encoding.readString(again, -1) == decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const TextEncoding& encoding = *kEncodings[(data[0] & 0x0F) % kEncodingCount];
    const int operation = (data[0] >> 4) & 3;
    const int32_t maxChars = data[1] == 0xFF ? -1 : data[1];
    const int32_t terminator = data[2];
    const uint8_t* text = data + 3;
    const size_t textSize = size - 3;

    MemoryInputStream stream(text, textSize);
    TextEncoding::ByteCursor cursor(text, textSize);
    Outcome fromStream;
    Outcome fromMemory;
    switch (operation) {
    case 0:
        capture(fromStream, [&] { fromStream.text = encoding.readString(stream, maxChars); });
        capture(fromMemory, [&] { fromMemory.text = encoding.readString(cursor, maxChars); });
        break;
    case 1:
        capture(fromStream,
                [&] { fromStream.text = encoding.readStringUntil(stream, terminator, maxChars); });
        capture(fromMemory,
                [&] { fromMemory.text = encoding.readStringUntil(cursor, terminator, maxChars); });
        break;
    default:
        capture(fromStream, [&] {
            for (;;)
                appendDecoded(fromStream, encoding.decodeChar(stream));
        });
        capture(fromMemory, [&] {
            for (;;)
                appendDecoded(fromMemory, encoding.decodeChar(cursor));
        });
        break;
    }
    fromStream.consumed = static_cast<size_t>(stream.getPosition());
    fromMemory.consumed = textSize - cursor.remaining();

    FUZZ_CHECK(fromStream.text == fromMemory.text);
    FUZZ_CHECK(fromStream.characters == fromMemory.characters);
    FUZZ_CHECK(fromStream.failure == fromMemory.failure);
    FUZZ_CHECK(fromStream.message == fromMemory.message);
    FUZZ_CHECK(fromStream.consumed == fromMemory.consumed);

    // The String constructor from bytes runs the same decoders.
    try {
        (void)String(text, static_cast<int32_t>(textSize), encoding);
    } catch (const IOException&) {
    }
    checkRoundTrip(encoding, text, textSize);
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    const String sample(u"Gain \u00e9 \u20ac \U0001F600\nline two");
    const String latin(u"Caf\u00e9 \u00ff");
    for (int index = 0; index < kEncodingCount; ++index) {
        const TextEncoding& encoding = *kEncodings[index];
        const String& text = &encoding == &TextEncoding::ASCII ? String("plain ASCII\ntext")
                             : &encoding == &TextEncoding::LATIN1 ? latin
                                                                  : sample;
        for (int operation = 0; operation < 3; ++operation) {
            const uint8_t selector = static_cast<uint8_t>(index | (operation << 4));
            seeds.addWritten("encoding" + std::to_string(index) + "-op" + std::to_string(operation),
                             BigEndian, [&](OutputStream& out) { encoding.encodeString(text, out); },
                             {selector, 0xFF, '\n'});
            // Longer than the decoders' 4096-character scratch array, which is then flushed.
            seeds.addWritten("encoding" + std::to_string(index) + "-op" + std::to_string(operation) +
                                 "-long",
                             BigEndian,
                             [&](OutputStream& out) {
                                 for (int i = 0; i < 700; ++i)
                                     encoding.encodeString(text, out);
                             },
                             {selector, 0xFF, 0});
        }
    }
}
