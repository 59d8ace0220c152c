// Audio files through libsndfile. Output goes to a temporary file beside the target and is renamed
// into place only when complete, so a failed job leaves nothing behind.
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
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioFormat& format() const { return format_; }
    int64_t frames() const { return frames_; }
    // Interleaved; answers the frames read, fewer only at the end of the file.
    int64_t read(float* interleaved, int64_t frames);

private:
    std::string path_;
    std::unique_ptr<char[]> buffer_; // the stream's, so it goes after the stream is closed
    FILE* stream_ = nullptr;
    SNDFILE* file_ = nullptr;
    AudioFormat format_;
    int64_t frames_ = 0;
};

class AudioWriter {
public:
    AudioWriter(const std::string& path, const AudioFormat& format);
    // Without commit() the temporary file is removed.
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    void write(const float* interleaved, int64_t frames);
    void commit();

private:
    std::string path_;
    std::string temporaryPath_;
    std::unique_ptr<char[]> buffer_; // the stream's, so it goes after the stream is closed
    FILE* stream_ = nullptr;
    SNDFILE* file_ = nullptr;
};

// The format to write: the input's, or the major format named by `name` ("wav", "flac", "aiff",
// "ogg") keeping the input's sample type where that format can hold it.
AudioFormat outputFormat(const AudioFormat& input, const std::string& name, int32_t channels);

// Refuses to write over the input, however the two paths are spelt.
void refuseSameFile(const std::string& input, const std::string& output);

// Writes a small file atomically, as the audio writer does.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

} // namespace render
