// Audio files through libsndfile. A file is written to a temporary file beside the target and
// renamed into place only when complete, so a failed job leaves nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace render {

struct AudioFormat {
    int32_t format = 0; // libsndfile's major format and subtype
    int32_t channels = 0;
    int32_t sampleRate = 0;
};

class AudioReader {
public:
    // "-" reads standard input, through an unnamed temporary file unless it is a regular file.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // For messages: the path quoted, or "standard input".
    const std::string& name() const { return path_; }
    const AudioFormat& format() const { return format_; }
    int64_t frames() const { return frames_; }
    // Interleaved; answers the frames read, fewer only at the end of the file.
    int64_t read(float* interleaved, int64_t frames);
    // Whether the file ended before the frames its header announced.
    bool truncated() const { return truncated_; }

private:
    std::string path_;               // as name() gives it
    std::unique_ptr<char[]> buffer_; // the stream's, so it goes after the stream is closed
    FILE* stream_ = nullptr;
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
    int64_t frames_ = 0;
    bool truncated_ = false;
};

// Where an output goes, settled before anything is rendered so that a place that cannot be written
// fails at once. A regular file or a new name is written to a temporary file in its own folder and
// renamed into place, keeping an existing file's mode; a symlink is followed to its target; a
// character device, FIFO, socket or "-" (standard output) is written in place as it goes. Nothing
// but a regular file is ever renamed over.
class Destination {
public:
    // `noClobber` refuses an existing regular file (a device, FIFO or socket is written as ever).
    explicit Destination(const std::string& path, bool noClobber = false);
    ~Destination(); // removes the temporary file unless placed
    Destination(Destination&& other) noexcept;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    Destination& operator=(Destination&&) = delete;

    // The name for messages: the path as given, or "standard output".
    const std::string& name() const { return name_; }
    bool streaming() const { return streaming_; }
    // Where the bytes go: the temporary file, or the stream itself.
    int fd() const { return fd_; }
    // Renames the finished temporary file into place; nothing to do for a stream.
    void place();

private:
    std::string name_;
    std::string target_; // what the temporary file becomes
    std::string temporary_;
    bool streaming_ = false;
    bool noClobber_ = false;
    int fd_ = -1;
};

// The lower-case extension of `path` ("out.FLAC" is "flac"), empty without one.
std::string extensionOf(const std::string& path);
// The formats written by name, as --format or an extension gives them: "wav", "flac", "aiff" or
// "aif", "ogg" or "oga" (Vorbis), "opus", "mp3".
bool isFormatName(const std::string& name);

class AudioWriter {
public:
    AudioWriter(const std::string& path, const AudioFormat& format);
    AudioWriter(Destination destination, const AudioFormat& format);
    // Without commit() or finish() and place() a temporary file is removed.
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void write(const float* interleaved, int64_t frames);
    // Completes the file on disk (or sends the rest of a stream), not yet in place.
    void finish();
    void place() { destination_.place(); }
    void commit() {
        finish();
        place();
    }

    struct Sink; // the bytes' way out, for libsndfile

private:
    void open(int fd, const AudioFormat& format, bool seekable);
    void close();

    Destination destination_;
    std::unique_ptr<Sink> sink_;
    SNDFILE* file_ = nullptr;
    // A format that must seek is written to an unnamed file first, then copied to the stream.
    int spool_ = -1;
    // WAV streamed with its own header: the descriptor's offset where the header began, for
    // putting the sizes in when the stream can seek after all; -1 otherwise.
    int64_t headerAt_ = -1;
    bool streamedWav_ = false;
    int32_t bytesPerFrame_ = 0;
    int64_t dataBytes_ = 0;
};

// The format to write. `name` (--format) and the extension of `path` must agree where both name
// one; the named format keeps the input's sample type where it can hold it. With neither, the
// input's format, or WAV for a stream to standard output.
AudioFormat outputFormat(const AudioFormat& input, const std::string& name, const std::string& path,
                         int32_t channels);
// Throws when `name` is no format or contradicts the extension of `path`.
void checkFormatChoice(const std::string& name, const std::string& path);

// Refuses to write over the input, however the two paths are spelt.
void refuseSameFile(const std::string& input, const std::string& output);

// Writes bytes to a destination, complete before it is placed.
void writeAll(Destination& destination, const std::vector<uint8_t>& bytes);
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

} // namespace render
