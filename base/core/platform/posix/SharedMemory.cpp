// POSIX backend of SharedMemory: shm_open("/" + name) with O_EXCL and mode 0600,
// ftruncate to the size and mmap of the whole block. The opener checks the
// block's size with fstat before it maps: mapping past the end of a smaller
// object would succeed and fault on the first touch.
#include "base/core/SharedMemory.h"

#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/platform/posix/PosixIpcSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace base::core {

namespace {

std::atomic<uint32_t> nameCounter{1};

void appendHex(StringBuilder& text, uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[8];
    int count = 0;
    do {
        digits[count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count > 0) text.appendChar(digits[--count]);
}

[[noreturn]] void throwFailure(const char* what, const String& name, uint64_t size,
                               const String& reason) {
    StringBuilder message;
    // Sizes are written in full (64-bit): the same digits as the 32-bit form for
    // every block below 2 GiB, and a true figure above.
    message << what << " shared memory with name \"" << name << "\" and size of ";
    message.appendUInt64(size) << ": " << reason;
    throw IOException(message.toString());
}

std::string objectPath(const String& name) {
    std::string path("/");
    path += posix::toUtf8(name);
    return path;
}

}  // namespace

SmartPtr<SharedMemory> SharedMemory::allocate(uint64_t size) {
    SmartPtr<SharedMemory> block = new SharedMemory(String(), size);
    block->create();
    // Touches every page on the creating side before anyone else uses them.
    std::memset(block->mBaseAddress, 0, size);
    return block;
}

SharedMemory::SharedMemory(const String& name, uint64_t size) : mName(name), mSize(size) {}

SharedMemory::~SharedMemory() { close(); }

void SharedMemory::create() {
    StringBuilder name;
    appendHex(name, nameCounter.fetch_add(1));
    name.appendChar('-');
    appendHex(name, System::nextRandom());
    name.appendChar('-');
    appendHex(name, static_cast<uint32_t>(getpid()));
    mName = name.toString();

    std::string path = objectPath(mName);
    int descriptor = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        int error = errno;
        throwFailure("Could not create", mName, mSize,
                     error == EEXIST ? String("Already exists") : posix::errorText(error));
    }
    mMappingHandle = descriptor;
    mCreated = true;
    if (ftruncate(descriptor, static_cast<off_t>(mSize)) != 0) {
        int error = errno;
        throwFailure("Could not create", mName, mSize, posix::errorText(error));
    }
    void* address = mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED) {
        int error = errno;
        throwFailure("Could not map", mName, mSize, posix::errorText(error));
    }
    mBaseAddress = address;
    CORE_ASSERT_SITE(reinterpret_cast<uintptr_t>(mBaseAddress) % 32 == 0, "",
                     "_dataPointer is not 32-byte aligned", "void base::core::SharedMemory::create()",
                     "base/core/SharedMemory", 154);
}

void SharedMemory::open() {
    std::string path = objectPath(mName);
    int descriptor = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0) {
        int error = errno;
        throwFailure("Could not open", mName, mSize, posix::errorText(error));
    }
    mMappingHandle = descriptor;
    struct stat status {};
    int error = 0;
    if (fstat(descriptor, &status) != 0) {
        error = errno;
    } else if (static_cast<uint64_t>(status.st_size) < mSize) {
        error = EINVAL;
    } else {
        void* address = mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        if (address == MAP_FAILED) error = errno;
        else mBaseAddress = address;
    }
    if (error != 0) {
        uint64_t size = mSize;
        close();
        throwFailure("Could not map", mName, size, posix::errorText(error));
    }
    mOpened = true;
    CORE_ASSERT_SITE(reinterpret_cast<uintptr_t>(mBaseAddress) % 32 == 0, "",
                     "_dataPointer is not 32-byte aligned", "void base::core::SharedMemory::open()",
                     "base/core/SharedMemory", 188);
}

void SharedMemory::close() {
    if (mBaseAddress != nullptr) {
        munmap(mBaseAddress, mSize);
        mBaseAddress = nullptr;
        mSize = 0;
    }
    if (mMappingHandle >= 0) {
        ::close(static_cast<int>(mMappingHandle));
        mMappingHandle = -1;
        if (mCreated) shm_unlink(objectPath(mName).c_str());
    }
    mCreated = false;
    mOpened = false;
}

}  // namespace base::core
