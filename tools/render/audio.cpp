/*
 * Moves audio and plain bytes between paths, standard streams and libsndfile, throwing Error with
 * a readable cause on failure. Output goes through a Destination: a regular file is written under
 * a temporary name and renamed over its target by place(), while pipes, devices and sockets are
 * written directly. AudioWriter sets a Sink between libsndfile and that descriptor and takes one
 * of three routes: straight into the file, raw samples behind a WAV header built here, or a spool
 * file copied out at the end. After the last write(), finish() must succeed before place() gives
 * the file its name.
 */
#include "tools/render/audio.h"

#include "tools/render/loaded_plugin.h"
#include "tools/render/render.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace render {
namespace {

std::string named(const std::string& path) {
    return "'" + path + "'";
}

// A null handle asks libsndfile for the error that belongs to no open file, which is where to look
// when opening failed or the handle is already closed.
std::string lastSndfileError() {
    const char* why = sf_strerror(nullptr);
    if (!why || !*why) return "unknown error";
    // Some of its messages start with a word the tool's own message already says.
    return std::strncmp(why, "Error : ", 8) == 0 ? why + 8 : why;
}

// libsndfile moves a few KiB per system call on its own; through a stdio stream with a large
// buffer a minute of audio takes a few dozen calls instead of thousands.
constexpr size_t kStreamBuffer = size_t{1} << 20;

std::string systemError(int error) {
    return std::strerror(error);
}

// Takes the error as a value, so a caller can save errno before a close() that might change it.
[[noreturn]] void cannotWrite(const std::string& name, int error) {
    throw Error("cannot write " + name + ": " + systemError(error));
}

// A short name in the target's own folder, so the rename never crosses file systems and a target
// name of any length leaves room for it.
int makeTemporary(const std::string& folder, std::string& path) {
    std::string pattern = (std::filesystem::path(folder) / ".tavimor-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    // Set only on success, so after a failure Destination's temporary_ stays empty and its
    // destructor has nothing to unlink.
    if (fd >= 0) path = pattern;
    return fd;
}

// An unnamed file for standard input's copy or a spooled stream, gone when closed.
int unnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    // O_TMPFILE gives a file that never has a name, but not every file system supports it; the
    // fallback makes a named file and removes the name at once.
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string path;
    fd = makeTemporary(folder, path);
    if (fd < 0)
        throw Error(std::string("cannot make a temporary file in ") + folder + ": " +
                    systemError(errno));
    // The open descriptor keeps the data alive without a name; the space is freed when the last
    // duplicate of it is closed.
    unlink(path.c_str());
    return fd;
}

// A reader that stops reading would hold the write for ever; a stop signal ends it.
bool writeFully(int fd, const void* from, size_t size) {
    const char* at = static_cast<const char*>(from);
    // Loops because a pipe or socket may take only part of the bytes. On false errno holds the
    // cause, which callers put in their message; a size of zero succeeds without a write.
    while (size > 0) {
        if (stoppedBy()) {
            errno = EINTR;
            return false;
        }
        const ssize_t wrote = ::write(fd, at, size);
        // An interrupted write goes round again, where the stop check decides whether the signal
        // was one to give up on.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of nothing sets no errno, so a general I/O error stands in for the cause.
            if (wrote == 0) errno = EIO;
            return false;
        }
        at += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// Where a chain of symlinks ends, by name: the target of the last may not exist yet.
std::string followLinks(const std::string& path) {
    // Renaming onto a symlink would replace the link itself, so the temporary file has to go
    // beside the file the link leads to. After 40 hops the chain is taken for a loop and reported
    // as ELOOP.
    std::filesystem::path at(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        // A name that does not exist ends the chain as well, which is how a dangling link leads to
        // a new file at its target.
        if (lstat(at.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return at.string();
        // Links under /proc report a size of zero, so 255 is assumed for them.
        std::vector<char> link(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
        const ssize_t got = readlink(at.c_str(), link.data(), link.size());
        if (got < 0) cannotWrite(named(path), errno);
        const std::filesystem::path next(std::string(link.data(), static_cast<size_t>(got)));
        // A relative link counts from the folder that holds it: x/out.wav linking to a.wav gives
        // x/a.wav.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    cannotWrite(named(path), ELOOP);
}

int connectSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, because the terminating zero copied below needs the last
    // byte.
    if (path.size() >= sizeof address.sun_path) cannotWrite(named(path), ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) cannotWrite(named(path), errno);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        cannotWrite(named(path), error);
    }
    return fd;
}

// A major of 0 means the name is not a known format; callers test that field before using the
// rest.
struct Named {
    int32_t major = 0;
    int32_t subtype = 0; // the only one it takes; 0: the input's where it fits
};

Named formatNamed(const std::string& name) {
    if (name == "wav") return {SF_FORMAT_WAV, 0};
    if (name == "flac") return {SF_FORMAT_FLAC, 0};
    if (name == "aiff" || name == "aif") return {SF_FORMAT_AIFF, 0};
    if (name == "ogg" || name == "oga") return {SF_FORMAT_OGG, SF_FORMAT_VORBIS};
    if (name == "opus") return {SF_FORMAT_OGG, SF_FORMAT_OPUS};
    if (name == "mp3") return {SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III};
    return {};
}

// libsndfile judges the three together: a format may take one channel count or sample rate and
// refuse another.
bool formatFits(int32_t format, int32_t channels, int32_t sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

// glibc ignores the size unless it is also given the buffer, which must outlive the stream.
FILE* streamOf(FILE* stream, std::unique_ptr<char[]>& buffer) {
    // Null passes through before anything else is called, so errno from a failed fdopen() is still
    // there for the caller to report.
    if (!stream) return nullptr;
    buffer.reset(new char[kStreamBuffer]);
    std::setvbuf(stream, buffer.get(), _IOFBF, kStreamBuffer);
    return stream;
}

sf_count_t streamLength(void* user) {
    FILE* stream = static_cast<FILE*>(user);
    // Measures by seeking to the end, then puts the position back, since libsndfile goes on
    // reading from where it was.
    const off_t at = ftello(stream);
    if (at < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(stream);
    return fseeko(stream, at, SEEK_SET) == 0 ? end : -1;
}
sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
    FILE* stream = static_cast<FILE*>(user);
    return fseeko(stream, offset, whence) == 0 ? ftello(stream) : -1;
}
sf_count_t streamRead(void* to, sf_count_t count, void* user) {
    // Items of one byte make fread's result a byte count, so a short read at the end is reported
    // exactly.
    return static_cast<sf_count_t>(
        std::fread(to, 1, static_cast<size_t>(count), static_cast<FILE*>(user)));
}
sf_count_t streamWrite(const void* from, sf_count_t count, void* user) {
    return static_cast<sf_count_t>(
        std::fwrite(from, 1, static_cast<size_t>(count), static_cast<FILE*>(user)));
}
sf_count_t streamTell(void* user) {
    return ftello(static_cast<FILE*>(user));
}
// The user pointer in these callbacks is the FILE* handed to sf_open_virtual; libsndfile does not
// close it, so AudioReader does.
SF_VIRTUAL_IO streamIo = {streamLength, streamSeek, streamRead, streamWrite, streamTell};

} // namespace

// Decides between two modes. A stream gets fd_ alone and leaves target_ and temporary_ empty; a
// regular or new file gets fd_ on a temporary file that place() later renames to target_.
Destination::Destination(const std::string& path, bool noClobber)
    : name_(named(path)), noClobber_(noClobber) {
    if (path == "-") {
        name_ = "standard output";
        if (isatty(STDOUT_FILENO))
            throw Error("standard output is a terminal: redirect it to a file or a pipe");
        streaming_ = true;
        // A duplicate, so that closing fd_ leaves the process's own standard output open.
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) cannotWrite(name_, errno);
        return;
    }
    if (path.empty()) throw Error("cannot write '': the name is empty");
    struct stat status {};
    const bool exists = stat(path.c_str(), &status) == 0;
    // Only a missing name may go on as a new file; a forbidden folder or a link loop on the way is
    // reported here.
    if (!exists && errno != ENOENT) cannotWrite(name_, errno);
    if (exists && S_ISDIR(status.st_mode))
        throw Error("cannot write " + name_ + ": it is a folder; name a file in it");
    if (exists && S_ISBLK(status.st_mode))
        throw Error("cannot write " + name_ + ": it is a block device");
    if (exists && !S_ISREG(status.st_mode)) {
        // The kernel follows the links itself, /proc's too.
        streaming_ = true;
        fd_ = S_ISSOCK(status.st_mode) ? connectSocket(path)
                                       : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) cannotWrite(name_, errno);
        return;
    }
    // Streams have returned by now, so --no-clobber concerns regular files only. This check spares
    // the work; place() repeats it at the rename, when it counts.
    if (exists && noClobber)
        throw Error("not replacing " + name_ + ": it exists and --no-clobber is given");
    // A file its owner made read-only stays as it is, though its folder would let it be replaced.
    if (exists && access(path.c_str(), W_OK) != 0) cannotWrite(name_, errno);
    target_ = followLinks(path);
    std::string folder = std::filesystem::path(target_).parent_path().string();
    // A bare name such as out.wav has no parent path and belongs to the current folder.
    if (folder.empty()) folder = ".";
    fd_ = makeTemporary(folder, temporary_);
    if (fd_ < 0) {
        // Saved because the stat() below, which only picks the clearer message, may overwrite
        // errno.
        const int error = errno;
        struct stat place {};
        if (stat(folder.c_str(), &place) != 0)
            throw Error("cannot write " + name_ + ": the folder '" + folder + "' does not exist");
        // The file is made anew beside the old one, so it is the folder that must be writable.
        throw Error("cannot write " + name_ + ": cannot make a file in '" + folder +
                    "': " + systemError(error));
    }
    if (exists) {
        // The replacement is the same file to everyone but for its contents. Only root may give
        // it away; anyone else keeps it as their own.
        if (status.st_uid != geteuid() || status.st_gid != getegid())
            (void)!fchown(fd_, status.st_uid, status.st_gid);
        // Comes after the change of owner, which can clear the set-user-ID and set-group-ID bits.
        fchmod(fd_, status.st_mode & 07777);
    } else {
        // mkstemp makes the file private; a new file gets the usual permissions.
        const mode_t mask = umask(0);
        // The mask can only be read by setting it, so it is put back at once.
        umask(mask);
        // With a mask of 022 this gives 0666 & ~022 = 0644.
        fchmod(fd_, 0666 & ~mask);
    }
}

Destination::Destination(Destination&& other) noexcept
    : name_(std::move(other.name_)), target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)), streaming_(other.streaming_),
      noClobber_(other.noClobber_), fd_(other.fd_) {
    // Cleared explicitly because a moved-from string may keep its text. Without these two lines
    // the old object's destructor would unlink the file and close the descriptor that now belong
    // to this one.
    other.temporary_.clear();
    other.fd_ = -1;
}

// Whatever place() did not rename is removed here, so an exception on the way leaves the old
// target as it was and no temporary file behind.
Destination::~Destination() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

void Destination::place() {
    // The data is synced before the rename, so the target's name does not come to stand for
    // contents that have not reached the disk. A stream is only closed, as a pipe or socket cannot
    // be synced.
    if (fd_ >= 0) {
        // Written straight to the descriptor: make sure it is all on the disk.
        const bool synced = streaming_ || fsync(fd_) == 0;
        // Keeps fsync's cause, which close() may overwrite; the message uses it when the sync was
        // what failed.
        const int error = errno;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        if (!synced || !closed) cannotWrite(name_, synced ? errno : error);
    }
    // A stream has nothing to rename. After a successful call temporary_ is empty, so calling
    // again does nothing.
    if (streaming_ || temporary_.empty()) return;
    if (noClobber_) {
        // A file that appeared meanwhile is not replaced either. A file system without the
        // flag gets the same from a link, which never replaces.
        int result =
            renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            result = link(temporary_.c_str(), target_.c_str());
            if (result == 0) unlink(temporary_.c_str());
        }
        if (result != 0) {
            if (errno == EEXIST)
                throw Error("not replacing " + name_ + ": it exists and --no-clobber is given");
            cannotWrite(name_, errno);
        }
    } else if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        cannotWrite(name_, errno);
    }
    // Forgets the name only after success; on the throws above it stays set and the destructor
    // removes the file.
    temporary_.clear();
}

std::string extensionOf(const std::string& path) {
    // "Take.WAV" gives "wav", while a name that is only ".wav" counts as having no extension and
    // gives an empty string.
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // tolower() is undefined for negative values, which bytes of a non-ASCII name can be where
    // char is signed.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool isFormatName(const std::string& name) {
    return formatNamed(name).major != 0;
}

// The bytes' way out, keeping the first error's cause, which libsndfile's own message leaves out
// ("No Error." on a full disk). A file goes through a stdio stream; a stream that cannot seek
// through a buffer of its own, which counts what it wrote and gives up on a stop signal where
// stdio would wait on a reader for ever.
struct AudioWriter::Sink {
    std::unique_ptr<char[]> buffer; // the stream's, so it goes after the stream is closed
    FILE* stream = nullptr;
    int fd = -1;
    // Bytes not yet written to a stream that cannot seek; put() sends them on once they reach
    // kStreamBuffer.
    std::vector<char> pending;
    bool seekable = true;
    // Counts bytes accepted, buffered ones included, and serves as length and position for a
    // stream that cannot seek.
    int64_t written = 0;
    // An errno value, 0 while all is well. The first one stays, and put() refuses further bytes
    // once it is set.
    int error = 0;

    Sink(int descriptor, bool canSeek) : seekable(canSeek) {
        if (!seekable) {
            fd = descriptor;
            pending.reserve(kStreamBuffer);
            return;
        }
        // "w+" because libsndfile may read back what it wrote; the descriptor must therefore be
        // open for reading too, as the temporary and spool files are. fdopen() does not truncate.
        stream = fdopen(descriptor, "w+b");
        if (!stream) return;
        buffer.reset(new char[kStreamBuffer]);
        std::setvbuf(stream, buffer.get(), _IOFBF, kStreamBuffer);
    }
    // Closes without flushing pending, so a stream abandoned before close() loses its last
    // buffered bytes.
    ~Sink() {
        if (stream) std::fclose(stream);
        if (fd >= 0) ::close(fd);
    }
    // False only when fdopen() failed. The Sink has not taken the descriptor then, and
    // AudioWriter::open() closes it.
    bool ready() const { return stream || fd >= 0; }
    bool flushPending() {
        if (!pending.empty() && !writeFully(fd, pending.data(), pending.size())) {
            if (!error) error = errno;
            return false;
        }
        pending.clear();
        return true;
    }
    bool put(const void* from, size_t size) {
        if (error) return false;
        if (!seekable) {
            const char* bytes = static_cast<const char*>(from);
            pending.insert(pending.end(), bytes, bytes + size);
            written += static_cast<int64_t>(size);
            // The whole buffer goes out once it holds 1 MiB or more. Until then success means only
            // that the bytes were kept, so a broken pipe may show up in a later call or in
            // close().
            return pending.size() < kStreamBuffer || flushPending();
        }
        if (std::fwrite(from, 1, size, stream) == size) return true;
        error = errno ? errno : EIO;
        return false;
    }
    // Flushes and closes; false with `error` set when anything failed.
    bool close() {
        if (!seekable) {
            const bool flushed = flushPending();
            ::close(fd);
            fd = -1;
            return flushed;
        }
        FILE* closing = stream;
        // Cleared before closing so the destructor does not close the stream a second time.
        stream = nullptr;
        // Flushed apart from fclose() so that the cause of a failed write is caught before closing
        // can change errno.
        const bool flushed = std::fflush(closing) == 0;
        if (!flushed && !error) error = errno;
        const bool closed = std::fclose(closing) == 0;
        if (!closed && !error) error = errno;
        return flushed && closed && !error;
    }
};

namespace {

using Sink = AudioWriter::Sink;

sf_count_t sinkLength(void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    // With no way to seek, the end of the stream is wherever writing has got to.
    if (!sink.seekable) return sink.written;
    const off_t at = ftello(sink.stream);
    if (at < 0 || fseeko(sink.stream, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(sink.stream);
    return fseeko(sink.stream, at, SEEK_SET) == 0 ? end : -1;
}
sf_count_t sinkSeek(sf_count_t offset, int whence, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    // Only seeks that stay in place succeed: with 44 bytes written, SEEK_SET to 44 or SEEK_CUR by
    // 0 returns 44, and anything else fails with -1.
    if (!sink.seekable)
        return (whence == SEEK_CUR && offset == 0) || (whence == SEEK_SET && offset == sink.written)
                   ? sink.written
                   : -1;
    return fseeko(sink.stream, offset, whence) == 0 ? ftello(sink.stream) : -1;
}
sf_count_t sinkRead(void* to, sf_count_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    if (!sink.seekable) return 0;
    return static_cast<sf_count_t>(std::fread(to, 1, static_cast<size_t>(count), sink.stream));
}
sf_count_t sinkWrite(const void* from, sf_count_t count, void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    // All or nothing: after an error libsndfile is told that 0 bytes were taken, and its own write
    // call then comes up short.
    return sink.put(from, static_cast<size_t>(count)) ? count : 0;
}
sf_count_t sinkTell(void* user) {
    Sink& sink = *static_cast<Sink*>(user);
    return sink.seekable ? ftello(sink.stream) : sink.written;
}
SF_VIRTUAL_IO sinkIo = {sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};

} // namespace

namespace {

// Standard input as a file libsndfile can seek in: itself when it is one, else a copy.
int standardInput() {
    if (isatty(STDIN_FILENO))
        throw Error("standard input is a terminal: redirect a file or a pipe to it");
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0)
        throw Error("cannot read standard input: " + systemError(errno));
    if (S_ISREG(status.st_mode)) {
        // Duplicated so that closing the reader's stream leaves descriptor 0 open.
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) throw Error("cannot read standard input: " + systemError(errno));
        return fd;
    }
    const int copy = unnamedFile();
    std::vector<char> buffer(kStreamBuffer);
    for (;;) {
        const ssize_t got = stoppedBy() ? -1 : ::read(STDIN_FILENO, buffer.data(), buffer.size());
        // A signal that is no reason to stop only interrupts the read, which is tried again.
        if (got < 0 && errno == EINTR && !stoppedBy()) continue;
        // When a stop was asked for, read() may not have run at all, so errno is set here for the
        // message below.
        if (stoppedBy()) errno = EINTR;
        if (got < 0) {
            const int error = errno;
            ::close(copy);
            throw Error("cannot read standard input: " + systemError(error));
        }
        if (got == 0) break;
        if (!writeFully(copy, buffer.data(), static_cast<size_t>(got))) {
            const int error = errno;
            ::close(copy);
            throw Error("cannot copy standard input: " + systemError(error));
        }
    }
    // Copying left the position at the end; the reader has to start at the first byte.
    lseek(copy, 0, SEEK_SET);
    return copy;
}

// libsndfile reads a file cut short as far as it goes, and says so only in its log: "data : 4000
// (should be 2000)". A stream's header announces the largest size or none at all.
bool endsEarly(SNDFILE* file) {
    // The text is found by libsndfile's log wording: "data" for WAV, "SSND" for AIFF. The line
    // break in front keeps the match at the start of a log line.
    std::vector<char> log(16384);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    std::string text(log.data());
    for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
        const size_t at = text.find(chunk);
        if (at == std::string::npos) continue;
        unsigned long long announced = 0, real = 0;
        // Both numbers are matched only when the log adds "should be", that is, when the sizes
        // disagree. 4000 announced with 2000 present means cut short; the 4294967295 that
        // wavHeader() puts in a stream is above the limit and does not.
        if (std::sscanf(text.c_str() + at + std::strlen(chunk), "%llu (should be %llu)", &announced,
                        &real) == 2 &&
            real < announced && announced != 0 && announced < 0x7FFFF000ull)
            return true;
    }
    return false;
}

} // namespace

// path_ holds the name as messages show it, quoted or "standard input", and is not for opening.
// Each failure below releases by hand what was opened so far, because the destructor does not run
// for a constructor that throws.
AudioReader::AudioReader(const std::string& path)
    : path_(path == "-" ? std::string("standard input") : named(path)) {
    int fd = -1;
    if (path == "-") {
        fd = standardInput();
    } else {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0)
            throw Error("cannot read " + path_ + ": " + systemError(errno));
        if (S_ISDIR(status.st_mode)) throw Error("cannot read " + path_ + ": it is a folder");
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw Error("cannot read " + path_ + ": " + systemError(errno));
    }
    stream_ = streamOf(fdopen(fd, "rb"), buffer_);
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        throw Error("cannot read " + path_ + ": " + systemError(error));
    }
    SF_INFO info{};
    file_ = sf_open_virtual(&streamIo, SFM_READ, &info, stream_);
    if (!file_) {
        std::fclose(stream_);
        throw Error(path_ + " is not an audio file that can be read: " + lastSndfileError());
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file_);
        std::fclose(stream_);
        throw Error(path_ + " holds no audio channels");
    }
    format_ = {info.format, info.channels, info.samplerate};
    frames_ = info.frames;
    // Read right after opening, while the log holds what parsing the header reported.
    truncated_ = endsEarly(file_);
}

AudioReader::~AudioReader() {
    // libsndfile goes first, as it may still call back into the stream. buffer_ is a member and is
    // freed after this body, when the stream no longer uses it.
    sf_close(file_);
    std::fclose(stream_);
}

// Counts in frames, so the buffer needs frames times channels floats. Fewer than asked for is
// normal at the end, and 0 means nothing is left; it is an error only if libsndfile has one
// recorded.
int64_t AudioReader::read(float* interleaved, int64_t frames) {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw Error("cannot read " + path_ + ": " + sf_strerror(file_));
    return got;
}

namespace {

// Sample types a WAV header of our own can announce, streamed as raw little-endian samples.
int32_t streamedBits(int32_t subtype) {
    // 0 means the type cannot be streamed this way, and AudioWriter then spools the file.
    switch (subtype) {
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    case SF_FORMAT_FLOAT:
        return 32;
    case SF_FORMAT_DOUBLE:
        return 64;
    default:
        return 0;
    }
}

constexpr size_t kWavHeader = 44;

void putLittle(uint8_t* to, uint64_t value, int bytes) {
    // Lowest byte first whatever the machine's own order: 44100, which is 0xAC44, becomes 44 AC 00
    // 00 in four bytes.
    for (int i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A stream's length is not known until it ends: the sizes say "as long as it goes on".
std::array<uint8_t, kWavHeader> wavHeader(const AudioFormat& format, uint32_t dataBytes) {
    const int32_t subtype = format.format & SF_FORMAT_SUBMASK;
    const int32_t bits = streamedBits(subtype);
    const bool real = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    // Bytes in one frame. Stereo at 24 bits gives 2 * 24 / 8 = 6, and at 48000 Hz a byte rate of
    // 288000.
    const uint32_t blockAlign = static_cast<uint32_t>(format.channels * bits / 8);
    std::array<uint8_t, kWavHeader> header{};
    std::memcpy(header.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is the data plus 44 - 8 = 36. The
    // "unknown" value is kept as it is, since adding 36 would wrap it to 35.
    putLittle(&header[4], dataBytes == UINT32_MAX ? UINT32_MAX : dataBytes + 36u, 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    putLittle(&header[16], 16, 4);
    // The WAV format codes: 3 for floating point, 1 for integer PCM.
    putLittle(&header[20], real ? 3 : 1, 2);
    putLittle(&header[22], static_cast<uint32_t>(format.channels), 2);
    putLittle(&header[24], static_cast<uint32_t>(format.sampleRate), 4);
    putLittle(&header[28], static_cast<uint32_t>(format.sampleRate) * blockAlign, 4);
    putLittle(&header[32], blockAlign, 2);
    putLittle(&header[34], static_cast<uint32_t>(bits), 2);
    std::memcpy(&header[36], "data", 4);
    putLittle(&header[40], dataBytes, 4);
    return header;
}

} // namespace

AudioWriter::AudioWriter(const std::string& path, const AudioFormat& format)
    : AudioWriter(Destination(path), format) {}

// Picks the route. A regular file can seek and is written directly; a stream takes the WAV header
// route when streamedBits() knows the sample type, and otherwise the spool.
AudioWriter::AudioWriter(Destination destination, const AudioFormat& format)
    : destination_(std::move(destination)) {
    if (!formatFits(format.format, format.channels, format.sampleRate))
        throw Error("cannot write " + destination_.name() + ": the output format cannot hold " +
                    std::to_string(format.channels) + " channels at " +
                    std::to_string(format.sampleRate) + " Hz");
    const int fd = destination_.fd();
    if (!destination_.streaming()) {
        open(fd, format, true);
        return;
    }
    const int32_t subtype = format.format & SF_FORMAT_SUBMASK;
    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && streamedBits(subtype) != 0) {
        streamedWav_ = true;
        bytesPerFrame_ = format.channels * streamedBits(subtype) / 8;
        struct stat status {};
        // Standard output redirected to a regular file can have its sizes filled in later, so the
        // header's position is kept. In append mode Linux's pwrite() ignores the offset and adds
        // to the end, hence the O_APPEND test.
        const int flags = fcntl(fd, F_GETFL);
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags >= 0 && !(flags & O_APPEND))
            headerAt_ = lseek(fd, 0, SEEK_CUR);
        // libsndfile writes bare little-endian samples and no header of its own; the header put
        // below goes into the sink before the first sample.
        AudioFormat raw = format;
        raw.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | subtype;
        open(fd, raw, false);
        const auto header = wavHeader(format, UINT32_MAX);
        if (!sink_->put(header.data(), header.size()))
            cannotWrite(destination_.name(), sink_->error);
        return;
    }
    // Formats that go back to their header when they end cannot stream.
    spool_ = unnamedFile();
    open(spool_, format, true);
}

void AudioWriter::open(int fd, const AudioFormat& format, bool seekable) {
    // The sink gets a duplicate that it may close in finish(), while the destination's own
    // descriptor stays open for filling in sizes, copying the spool and syncing. The two share one
    // file position.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) cannotWrite(destination_.name(), errno);
    sink_ = std::make_unique<Sink>(copy, seekable);
    if (!sink_->ready()) {
        const int error = errno;
        ::close(copy);
        cannotWrite(destination_.name(), error);
    }
    SF_INFO info{};
    info.format = format.format;
    info.channels = format.channels;
    info.samplerate = format.sampleRate;
    // The sink's address is the callbacks' user pointer, so sink_ must stay alive until file_ is
    // closed.
    file_ = sf_open_virtual(&sinkIo, SFM_WRITE, &info, sink_.get());
    if (!file_)
        throw Error("cannot write " + destination_.name() + ": " +
                    (sink_->error ? systemError(sink_->error) : lastSndfileError()));
    // Integer formats clip overs instead of wrapping them round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    // Closing may still write through the sink, so it comes before the sink is destroyed. After
    // finish() file_ is null and this is skipped.
    if (file_) sf_close(file_);
    sink_.reset();
    if (spool_ >= 0) ::close(spool_);
}

void AudioWriter::write(const float* interleaved, int64_t frames) {
    // The sink's error is preferred because it names the system's cause, such as a full disk.
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw Error("cannot write " + destination_.name() + ": " +
                    (sink_->error ? systemError(sink_->error) : sf_strerror(file_)));
    // Needed only for the sizes of a streamed WAV: 512 frames of stereo 24-bit audio add 512 * 6 =
    // 3072.
    dataBytes_ += frames * bytesPerFrame_;
}

// Call once, after the last write(). The steps depend on each other: libsndfile finishes its data,
// the sink flushes it, and only then can the sizes be filled in or the spool be copied. The
// destination itself is not placed here.
void AudioWriter::finish() {
    SNDFILE* file = file_;
    // Cleared first, so that a throw below does not make the destructor close the handle again.
    file_ = nullptr;
    // Closing writes the final header; only then is everything in the stream.
    const bool closed = sf_close(file) == 0;
    const bool flushed = sink_->close();
    if (!closed || !flushed)
        throw Error("cannot write " + destination_.name() + ": " +
                    (sink_->error ? systemError(sink_->error) : lastSndfileError()));
    const int fd = destination_.fd();
    // The bound keeps data plus 36 within 32 bits; longer streams keep the open-ended sizes.
    // headerAt_ counts whatever was in the file before: with a header at 100 the sizes go to 104
    // and 140.
    if (streamedWav_ && headerAt_ >= 0 && dataBytes_ <= int64_t{UINT32_MAX} - 36) {
        const auto header = wavHeader({}, static_cast<uint32_t>(dataBytes_)); // for its sizes
        if (pwrite(fd, header.data() + 4, 4, headerAt_ + 4) != 4 ||
            pwrite(fd, header.data() + 40, 4, headerAt_ + 40) != 4)
            cannotWrite(destination_.name(), errno);
    }
    if (spool_ >= 0) {
        std::vector<char> buffer(kStreamBuffer);
        for (off_t at = 0;;) {
            // Reads at an explicit offset, because writing left the descriptor's position, shared
            // with the sink's duplicate, wherever libsndfile finished.
            const ssize_t got = pread(spool_, buffer.data(), buffer.size(), at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Error("cannot read the temporary file: " + systemError(errno));
            if (got == 0) break;
            if (!writeFully(fd, buffer.data(), static_cast<size_t>(got)))
                cannotWrite(destination_.name(), errno);
            at += got;
        }
        ::close(spool_);
        // Marks the spool as closed, so the destructor does not close that number again.
        spool_ = -1;
    }
}

void checkFormatChoice(const std::string& name, const std::string& path) {
    // An empty name or an unknown extension gives a major of 0 and cannot contradict anything;
    // only a name that is given but unknown is refused.
    const Named byName = formatNamed(name);
    const Named byExtension = formatNamed(path == "-" ? std::string() : extensionOf(path));
    if (!name.empty() && !byName.major)
        throw Error("unknown output format '" + name + "' (wav, flac, aiff, ogg, opus or mp3)");
    // The subtype is compared as well because ogg and opus share a container: opus with out.ogg is
    // refused, while aiff with out.aif agrees.
    if (byName.major && byExtension.major &&
        (byName.major != byExtension.major || byName.subtype != byExtension.subtype))
        throw Error("--format " + name + " contradicts the extension of '" + path +
                    "'; drop one or make them agree");
}

AudioFormat outputFormat(const AudioFormat& input, const std::string& name, const std::string& path,
                         int32_t channels) {
    AudioFormat output = input;
    output.channels = channels;
    checkFormatChoice(name, path);
    const Named byName = formatNamed(name);
    const Named byExtension = formatNamed(path == "-" ? std::string() : extensionOf(path));
    // The name wins over the extension, and standard output without a name becomes WAV. A path
    // with an unknown extension keeps the input's format, with only the channel count changed.
    Named chosen = byName.major ? byName : byExtension;
    if (!chosen.major && path == "-") chosen = formatNamed("wav");
    if (!chosen.major) return output;
    output.format =
        chosen.major | (chosen.subtype ? chosen.subtype : input.format & SF_FORMAT_SUBMASK);
    // The input's sample type may not exist in the new container: float samples going to FLAC
    // become 24-bit PCM. For formats with a fixed subtype this yields the same value again, and
    // AudioWriter refuses it if it still does not fit.
    if (!formatFits(output.format, channels, input.sampleRate))
        output.format = chosen.major | (chosen.subtype ? chosen.subtype : SF_FORMAT_PCM_24);
    return output;
}

void refuseSameFile(const std::string& input, const std::string& output) {
    struct stat in {
    }, out{};
    const auto status = [](const std::string& path, int standard, struct stat& to) {
        return path == "-" ? fstat(standard, &to) == 0 : stat(path.c_str(), &to) == 0;
    };
    // If either cannot be examined there is nothing to compare; an output that does not exist yet
    // is the usual case.
    if (!status(input, STDIN_FILENO, in) || !status(output, STDOUT_FILENO, out)) return;
    // Device and inode together identify a file, so hard links, symlinks and redirections are
    // caught too. Devices and pipes are let through: both sides may be the same terminal.
    if (S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw Error("refusing to overwrite the input: " +
                    (output == "-" ? std::string("standard output") : named(output)) +
                    " is the same file as " +
                    (input == "-" ? std::string("standard input") : named(input)));
}

void writeAll(Destination& destination, const std::vector<uint8_t>& bytes) {
    // Leaves the bytes under the temporary name; the caller still has to call place().
    if (!writeFully(destination.fd(), bytes.data(), bytes.size()))
        cannotWrite(destination.name(), errno);
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // If writing or placing throws, this object's destructor removes the temporary file and the
    // old contents stay.
    Destination destination(path);
    writeAll(destination, bytes);
    destination.place();
}

std::vector<uint8_t> readFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw Error("cannot read " + named(path) + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    // fread() returns 0 at the end and on an error alike, so the flag is read before closing to
    // tell a complete file from a failed one.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw Error("cannot read " + named(path) + ": read error");
    return bytes;
}

} // namespace render
