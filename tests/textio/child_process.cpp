#include "child_process.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace textio_test {

namespace {

std::vector<std::string> child_environment(const std::vector<std::string>& additions) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (text.rfind("NO_STOP_MESSAGE=", 0) != 0) environment.push_back(text);
  }
  environment.insert(environment.end(), additions.begin(), additions.end());
  return environment;
}

// AddressSanitizer notes each refused huge allocation on standard error even when it lets
// the allocation fail; the note is the sanitizer's, not the program's.
std::string without_sanitizer_notes(const std::string& text) {
  std::string kept;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    const bool note =
        line.rfind("==", 0) == 0 &&
        line.find("==WARNING: AddressSanitizer failed to allocate") != std::string::npos;
    if (!note) kept += line;
    start = end;
  }
  return kept;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildResult run_child(const ChildOptions& options) {
  const std::filesystem::path output = options.standard_output_file.empty()
                                          ? options.working_directory / ".child_stdout"
                                          : options.standard_output_file;
  const std::filesystem::path errors = options.working_directory / ".child_stderr";
  std::vector<std::string> arguments{TEXTIO_CHILD_PROGRAM};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = child_environment(options.environment);
  std::vector<char*> argv = pointers_to(arguments);
  std::vector<char*> envp = pointers_to(environment);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::chdir(options.working_directory.c_str()) != 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(126);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const bool captured = options.standard_output_file.empty();
  ChildResult result{captured ? file_content(output) : std::string(),
                     without_sanitizer_notes(file_content(errors)),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  if (captured) std::filesystem::remove(output);
  std::filesystem::remove(errors);
  return result;
}

std::string file_content(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "textio_test_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace textio_test
