#include "tools/render/audio.h"

#include "tools/render/loaded_plugin.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render {
namespace {

std::string named(const std::string& path) {
    return "'" + path + "'";
}

std::string lastSndfileError() {
    const char* why = sf_strerror(nullptr);
    return why && *why ? why : "unknown error";
}

// A temporary file in the target's own folder, so the final rename never crosses file systems.
struct TemporaryFile {
    std::string path;
    int fd = -1;

    explicit TemporaryFile(const std::string& target) {
        const std::filesystem::path where(target);
        std::filesystem::path folder = where.parent_path();
        if (folder.empty()) folder = ".";
        std::string pattern = (folder / ("." + where.filename().string() + ".XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd = mkstemp(name.data());
        if (fd < 0) throw Error("cannot write " + named(target) + ": " + std::strerror(errno));
        path = name.data();
        // mkstemp makes the file private; the result should have the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
};

// libsndfile moves a few KiB per system call on its own; through a stdio stream with a large
// buffer a minute of audio takes a few dozen calls instead of thousands.
constexpr size_t kStreamBuffer = size_t{1} << 20;

// glibc ignores the size unless it is also given the buffer, which must outlive the stream.
FILE* streamOf(FILE* stream, std::unique_ptr<char[]>& buffer) {
    if (!stream) return nullptr;
    buffer.reset(new char[kStreamBuffer]);
    std::setvbuf(stream, buffer.get(), _IOFBF, kStreamBuffer);
    return stream;
}

sf_count_t streamLength(void* user) {
    FILE* stream = static_cast<FILE*>(user);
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
SF_VIRTUAL_IO streamIo = {streamLength, streamSeek, streamRead, streamWrite, streamTell};

void commitTemporary(const std::string& temporary, const std::string& target) {
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        throw Error("cannot write " + named(target) + ": " + std::strerror(errno));
}

int32_t majorFormat(const std::string& name) {
    if (name == "wav") return SF_FORMAT_WAV;
    if (name == "flac") return SF_FORMAT_FLAC;
    if (name == "aiff" || name == "aif") return SF_FORMAT_AIFF;
    if (name == "ogg") return SF_FORMAT_OGG;
    throw Error("unsupported output format '" + name + "' (wav, flac, aiff or ogg)");
}

int32_t defaultSubtype(int32_t major) {
    return major == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : SF_FORMAT_PCM_24;
}

bool formatFits(int32_t format, int32_t channels, int32_t sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

} // namespace

AudioReader::AudioReader(const std::string& path) : path_(path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        throw Error("cannot read " + named(path) + ": " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw Error("cannot read " + named(path) + ": it is a folder");
    if (access(path.c_str(), R_OK) != 0)
        throw Error("cannot read " + named(path) + ": " + std::strerror(errno));

    stream_ = streamOf(std::fopen(path.c_str(), "rb"), buffer_);
    if (!stream_) throw Error("cannot read " + named(path) + ": " + std::strerror(errno));
    SF_INFO info{};
    file_ = sf_open_virtual(&streamIo, SFM_READ, &info, stream_);
    if (!file_) {
        std::fclose(stream_);
        throw Error(named(path) + " is not an audio file that can be read: " + lastSndfileError());
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file_);
        std::fclose(stream_);
        throw Error(named(path) + " holds no audio channels");
    }
    format_ = {info.format, info.channels, info.samplerate};
    frames_ = info.frames;
}

AudioReader::~AudioReader() {
    sf_close(file_);
    std::fclose(stream_);
}

int64_t AudioReader::read(float* interleaved, int64_t frames) {
    const sf_count_t got = sf_readf_float(file_, interleaved, frames);
    if (got < frames && sf_error(file_) != SF_ERR_NO_ERROR)
        throw Error("cannot read " + named(path_) + ": " + sf_strerror(file_));
    return got;
}

AudioWriter::AudioWriter(const std::string& path, const AudioFormat& format) : path_(path) {
    if (!formatFits(format.format, format.channels, format.sampleRate))
        throw Error("cannot write " + named(path) + ": the output format cannot hold " +
                    std::to_string(format.channels) + " channels at " +
                    std::to_string(format.sampleRate) + " Hz");
    TemporaryFile temporary(path);
    temporaryPath_ = temporary.path;
    SF_INFO info{};
    info.format = format.format;
    info.channels = format.channels;
    info.samplerate = format.sampleRate;
    stream_ = streamOf(fdopen(temporary.fd, "w+b"), buffer_);
    if (!stream_) {
        const int error = errno;
        close(temporary.fd);
        std::remove(temporaryPath_.c_str());
        throw Error("cannot write " + named(path) + ": " + std::strerror(error));
    }
    file_ = sf_open_virtual(&streamIo, SFM_WRITE, &info, stream_);
    if (!file_) {
        std::fclose(stream_);
        std::remove(temporaryPath_.c_str());
        throw Error("cannot write " + named(path) + ": " + lastSndfileError());
    }
    // Integer formats clip overs instead of wrapping them round.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (file_) sf_close(file_);
    if (stream_) std::fclose(stream_);
    if (!temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
}

void AudioWriter::write(const float* interleaved, int64_t frames) {
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw Error("cannot write " + named(path_) + ": " + sf_strerror(file_));
}

void AudioWriter::commit() {
    SNDFILE* file = file_;
    file_ = nullptr;
    // Closing writes the final header; only then is everything in the stream.
    if (sf_close(file) != 0)
        throw Error("cannot write " + named(path_) + ": " + lastSndfileError());
    FILE* stream = stream_;
    stream_ = nullptr;
    const bool written = std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    const int error = errno;
    if (std::fclose(stream) != 0 || !written)
        throw Error("cannot write " + named(path_) + ": " + std::strerror(written ? errno : error));
    commitTemporary(temporaryPath_, path_);
    temporaryPath_.clear();
}

AudioFormat outputFormat(const AudioFormat& input, const std::string& name, int32_t channels) {
    AudioFormat output = input;
    output.channels = channels;
    if (name.empty()) return output;
    const int32_t major = majorFormat(name);
    output.format = major | (input.format & SF_FORMAT_SUBMASK);
    if (!formatFits(output.format, channels, input.sampleRate))
        output.format = major | defaultSubtype(major);
    return output;
}

void refuseSameFile(const std::string& input, const std::string& output) {
    struct stat in {
    }, out{};
    if (stat(input.c_str(), &in) != 0 || stat(output.c_str(), &out) != 0) return;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw Error("refusing to overwrite the input: " + named(output) + " is the same file as " +
                    named(input));
}

void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    TemporaryFile temporary(path);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(temporary.fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = errno;
            close(temporary.fd);
            std::remove(temporary.path.c_str());
            throw Error("cannot write " + named(path) + ": " + std::strerror(error));
        }
        done += static_cast<size_t>(wrote);
    }
    if (close(temporary.fd) != 0) {
        const int error = errno;
        std::remove(temporary.path.c_str());
        throw Error("cannot write " + named(path) + ": " + std::strerror(error));
    }
    try {
        commitTemporary(temporary.path, path);
    } catch (...) {
        std::remove(temporary.path.c_str());
        throw;
    }
}

std::vector<uint8_t> readFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw Error("cannot read " + named(path) + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw Error("cannot read " + named(path) + ": read error");
    return bytes;
}

} // namespace render
