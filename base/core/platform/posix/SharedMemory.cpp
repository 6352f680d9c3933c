// POSIX backend of SharedMemory: shm_open("/" + name) with O_EXCL and mode 0600,
// ftruncate to the size and mmap of the whole block. The opener checks the
// block's size with fstat before it maps: mapping past the end of a smaller
// object would succeed and fault on the first touch.
//
// Nothing is left in the system when a process ends, however it ends (killed,
// crashed): the creator removes the name as soon as its mapping exists, and an
// opener closes its descriptor as soon as its own mapping exists. An opener that
// finds no name reaches the block through the creator's open descriptor
// (/proc/<creator>/fd; the name carries the creator's process id), which exists
// exactly as long as the creator holds the block. So the block lives as long as
// somebody maps it, and opening works while the creator holds it, as before.
#include "base/core/SharedMemory.h"

#include "base/core/Debug.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/System.h"
#include "base/core/platform/posix/PosixIpcSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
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

// Where glibc keeps the objects of shm_open; a removed object's descriptor reads as
// "<folder><name> (deleted)" in /proc.
constexpr char kObjectFolder[] = "/dev/shm/";

// The creator's process id from the last number of a generated name, or 0.
pid_t creatorOf(const std::string& name) {
    const size_t dash = name.rfind('-');
    const std::string digits = dash == std::string::npos ? std::string() : name.substr(dash + 1);
    if (digits.empty() || digits.size() > 8) return 0;
    uint32_t pid = 0;
    for (char c : digits) {
        int value;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        else return 0;
        pid = pid * 16 + static_cast<uint32_t>(value);
    }
    return pid > 0 && pid <= static_cast<uint32_t>(INT_MAX) ? static_cast<pid_t>(pid) : 0;
}

// The block of this name through the creator's descriptor: a new descriptor of the same
// object, or -1 (errno ENOENT) when the creator holds no such block (or cannot be asked).
int openThroughCreator(const std::string& name) {
    const pid_t creator = creatorOf(name);
    if (creator == 0 || name.find('/') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    const std::string folder = "/proc/" + std::to_string(creator) + "/fd/";
    const std::string wanted = kObjectFolder + name + " (deleted)";
    DIR* descriptors = opendir(folder.c_str());
    int found = -1;
    if (descriptors != nullptr) {
        while (dirent* entry = readdir(descriptors)) {
            if (entry->d_name[0] == '.') continue;
            const std::string link = folder + entry->d_name;
            char target[PATH_MAX];
            const ssize_t length = readlink(link.c_str(), target, sizeof target);
            if (length != static_cast<ssize_t>(wanted.size()) ||
                std::memcmp(target, wanted.data(), wanted.size()) != 0)
                continue;
            // Opening the /proc link opens the object itself (it has no name to follow).
            const int descriptor = ::open(link.c_str(), O_RDWR | O_CLOEXEC);
            struct stat status {};
            if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
                found = descriptor;
                break;
            }
            if (descriptor >= 0) ::close(descriptor);
        }
        closedir(descriptors);
    }
    if (found < 0) errno = ENOENT;
    return found;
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
    // Mapped: the name goes now, so that no ending of any process can leave it behind.
    // Openers reach the block through this object's descriptor from here on.
    shm_unlink(path.c_str());
    mCreated = false;
    CORE_ASSERT_SITE(reinterpret_cast<uintptr_t>(mBaseAddress) % 32 == 0, "",
                     "_dataPointer is not 32-byte aligned", "void base::core::SharedMemory::create()",
                     "base/core/SharedMemory", 154);
}

void SharedMemory::open() {
    std::string path = objectPath(mName);
    int descriptor = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0 && errno == ENOENT) descriptor = openThroughCreator(posix::toUtf8(mName));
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
    // The mapping keeps the block; a descriptor held here would keep it findable after the
    // creator has let go.
    ::close(descriptor);
    mMappingHandle = -1;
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
