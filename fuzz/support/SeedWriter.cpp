/*
 * Writes seed files into one folder. add checks the name and writes the bytes. addWritten first
 * renders a writer callback to memory through writtenBytes, then puts the prefix in front. mCount
 * counts the files written, for the seed-mode report.
 */
#include "support/SeedWriter.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/core/VectorOutputStream.h"

namespace fuzz {

SeedWriter::SeedWriter(std::string folder) : mFolder(std::move(folder))
{
    std::filesystem::create_directories(mFolder);
}

void SeedWriter::add(const std::string& name, const Bytes& bytes)
{
    // A name containing '/' would reach into a subfolder, and an empty name would name the folder
    // itself.
    if (name.empty() || name.find('/') != std::string::npos)
        throw std::invalid_argument("seed name must be one file name: " + name);
    std::ofstream file(mFolder + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a failed write both throw and leave mCount
    // unchanged.
    if (!file)
        throw std::runtime_error("could not write seed " + mFolder + "/" + name);
    ++mCount;
}

void SeedWriter::addWritten(const std::string& name, base::core::EndianMode mode,
                            const std::function<void(base::core::OutputStream&)>& write,
                            const Bytes& prefix)
{
    // The prefix comes first, so a selector byte such as {2} followed by body bytes B yields the
    // file 2 B.
    Bytes bytes = prefix;
    Bytes body = writtenBytes(mode, write);
    bytes.insert(bytes.end(), body.begin(), body.end());
    add(name, bytes);
}

Bytes writtenBytes(base::core::EndianMode mode,
                   const std::function<void(base::core::OutputStream&)>& write)
{
    Bytes bytes;
    base::core::VectorOutputStream out(bytes, nullptr, mode);
    write(out);
    // Flushes before the vector is returned, so the vector holds everything write put on the
    // stream.
    out.flush();
    return bytes;
}

}  // namespace fuzz
