// The state-table job written as directly as we can, as the yardstick for occgen: every
// occupancy vector in descending lexicographic order is formatted straight into a large text
// buffer, which goes to the file in a few large writes. Writes the same file bytes as occgen.
//
// Usage: occgen_baseline channels states file
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t buffer_size = std::size_t{16} << 20;
constexpr int field_width = 5;

// The five-character field of every count from 0 to `largest`, asterisks above 99999.
std::vector<char> fields_up_to(int largest) {
  std::vector<char> fields(static_cast<std::size_t>(largest + 1) * field_width);
  for (int value = 0; value <= largest; ++value) {
    char text[16];
    if (value > 99999)
      std::memcpy(text, "*****", field_width);
    else
      std::snprintf(text, sizeof text, "%5d", value);
    std::memcpy(&fields[static_cast<std::size_t>(value) * field_width], text, field_width);
  }
  return fields;
}

class FileWriter {
 public:
  explicit FileWriter(const char* path)
      : descriptor_(open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644)),
        buffer_(std::make_unique<char[]>(buffer_size)) {
    if (descriptor_ < 0) {
      std::perror(path);
      std::exit(1);
    }
  }
  ~FileWriter() {
    flush();
    close(descriptor_);
  }

  // Room for `bytes` more at the cursor.
  char* room(std::size_t bytes) {
    if (buffer_size - used_ < bytes) flush();
    return buffer_.get() + used_;
  }
  void advance(std::size_t bytes) { used_ += bytes; }

 private:
  void flush() {
    for (std::size_t done = 0; done < used_;) {
      const ssize_t written = write(descriptor_, buffer_.get() + done, used_ - done);
      if (written <= 0) {
        std::perror("write");
        std::exit(1);
      }
      done += static_cast<std::size_t>(written);
    }
    used_ = 0;
  }

  int descriptor_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// Writes the table of m >= 0 channels over n >= 1 states and returns the number of vectors.
long write_table(int m, int n, FileWriter& file) {
  const std::vector<char> fields = fields_up_to(m);
  const std::size_t line_size = static_cast<std::size_t>(n) * field_width + 2;
  std::vector<int> vector(n, 0);
  vector[0] = m;
  long vectors = 0;
  for (;;) {
    char* line = file.room(line_size);
    for (int s = 0; s < n; ++s) {
      const char* field = &fields[static_cast<std::size_t>(vector[s]) * field_width];
      std::memcpy(line + s * field_width, field, field_width);
    }
    line[line_size - 2] = ' ';
    line[line_size - 1] = '\n';
    file.advance(line_size);
    ++vectors;
    // The next vector: the last state before the final one that holds a channel gives one up,
    // and the state after it takes that channel and everything behind it.
    int i = n - 2;
    while (i >= 0 && vector[i] == 0) --i;
    if (i < 0) break;
    --vector[i];
    vector[i + 1] = vector[n - 1] + (i + 1 == n - 1 ? 0 : vector[i + 1]) + 1;
    if (i + 1 != n - 1) vector[n - 1] = 0;
  }
  *file.room(1) = '\n';
  file.advance(1);
  return vectors;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s channels states file\n", argv[0]);
    return 2;
  }
  const int m = std::atoi(argv[1]);
  const int n = std::atoi(argv[2]);
  if (m < 0 || n < 1) {
    std::fprintf(stderr, "%s: needs channels >= 0 and states >= 1\n", argv[0]);
    return 2;
  }
  long vectors = 0;
  {
    FileWriter file(argv[3]);
    vectors = write_table(m, n, file);
  }
  std::printf(" num_args: %12d\n balls, bins:  %12d %12d\n irows, icols:  %12ld %12d\n", argc - 1,
              m, n, vectors, n);
  std::fputs("RUN STOP\n", stderr);
  return 0;
}
