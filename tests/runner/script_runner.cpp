// Runs Kaz script test files: every case is evaluated in one runtime per file, in order.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "case_file.h"
#include "runtime/native_stack.h"
#include "start/script_host.h"

namespace {

// Reads the whole file as bytes. It returns false only when the file cannot be opened.
bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  // Every line gets a trailing newline, the last one included: the lines "a" and "b" give
  // "a\nb\n", which is how the host's output is compared.
  for (const auto& l : lines) s += l + "\n";
  return s;
}

struct arguments {
  int argc;
  char** argv;
};

// Flags take effect from where they appear. Files named before a flag are run without it, so
// "x.kaz --parse-only" still runs x.kaz.
int run_files(void* p) {
  int argc = static_cast<arguments*>(p)->argc;
  char** argv = static_cast<arguments*>(p)->argv;
  bool parse_only = false;
  bool console_frames = false;  // cases run as console commands
  bool private_words = false;   // cases reach the library's private helpers
  int failures = 0;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--parse-only") {
      parse_only = true;
      continue;
    }
    if (arg == "--console-frames") {
      console_frames = true;
      continue;
    }
    if (arg == "--private-words") {
      private_words = true;
      continue;
    }
    ++files;
    std::string text;
    if (!read_file(argv[i], text)) {
      std::fprintf(stderr, "%s: cannot read\n", argv[i]);
      ++failures;
      continue;
    }
    // A file that fails to parse counts as one failure, and none of its cases run.
    auto file = kaz::testing::parse_case_file(text, arg);
    if (!file.error.empty()) {
      std::fprintf(stderr, "%s\n", file.error.c_str());
      ++failures;
      continue;
    }
    if (parse_only) continue;
    // One host per file: all of a file's cases share its runtime and run in order, so a case can
    // see what earlier cases set.
    kaz::testing::script_host host;
    host.use_console_frames(console_frames);
    host.use_private_words(private_words);
    for (const auto& c : file.cases) {
      auto got = host.run(c.code);
      std::string problem;
      // An expected error must match both its type and its id. A different error fails with its
      // text shown.
      if (c.has_error) {
        if (!got.raised)
          problem = "expected error " + c.error_type + " " + c.error_id + ", got " + got.result;
        else if (got.error_type != c.error_type || got.error_id != c.error_id)
          problem = "expected error " + c.error_type + " " + c.error_id + ", got " + got.error_type +
                    " " + got.error_id + "\n" + got.error_text;
      } else if (got.raised) {
        problem = "unexpected error:\n" + got.error_text;
      } else if (c.has_result && got.result != c.result) {
        problem = "expected == " + c.result + "\n     got == " + got.result;
      }
      // Output is compared only when nothing else has failed and the case lists some expected
      // output.
      if (problem.empty() && !c.output.empty() && got.output != joined(c.output))
        problem = "expected output:\n" + joined(c.output) + "got output:\n" + got.output;
      if (!problem.empty()) {
        ++failures;
        std::fprintf(stderr, "%s:%d: FAIL\n%s\n%s\n\n", arg.c_str(), c.line, c.code.c_str(),
                     problem.c_str());
      }
    }
  }
  // The usage text appears only when no file was named, even if flags were given.
  if (files == 0) {
    std::fprintf(stderr, "usage: kaz-script-runner [--parse-only] [--console-frames] [--private-words] file.kaz...\n");
    return 2;
  }
  // Unreadable files, parse errors and failing cases all give exit code 1.
  return failures == 0 ? 0 : 1;
}

}  // namespace

// The cases run on a thread with the stack `kaz` evaluates on, so that they recurse as deep.
int main(int argc, char** argv) {
  arguments a{argc, argv};
  return kaz::sysrt::run_on_eval_thread(run_files, &a);
}
