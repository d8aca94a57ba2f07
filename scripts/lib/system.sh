# Sourced by the scripts that differ between Linux and macOS: what this machine offers.

# The number of cores: nproc where it exists (Linux), else the kernel's count (macOS).
core_count() {
  nproc 2>/dev/null || sysctl -n hw.ncpu
}

# The clang++ that builds the sanitizer and fuzzing folder: on macOS Homebrew's LLVM when it is
# installed (Apple's clang has no libFuzzer), else the one on PATH.
sanitizer_compiler() {
  if [ "$(uname)" = Darwin ] && command -v brew >/dev/null &&
    [ -x "$(brew --prefix llvm 2>/dev/null)/bin/clang++" ]; then
    echo "$(brew --prefix llvm)/bin/clang++"
  else
    echo clang++
  fi
}

# Whether the compiler's AddressSanitizer can look for leaks: Apple's clang cannot.
leak_detection_supported() {
  ! "$1" --version 2>/dev/null | grep -q "Apple clang"
}

# Whether the compiler ships libFuzzer: Apple's clang does not.
libfuzzer_supported() {
  ! "$1" --version 2>/dev/null | grep -q "Apple clang"
}

# CMake options for the libraries Homebrew keeps out of the default search paths (keg-only):
# ICU and SQLite. Nothing elsewhere.
keg_only_prefix_options() {
  if [ "$(uname)" = Darwin ] && command -v brew >/dev/null; then
    echo "-DCMAKE_PREFIX_PATH=$(brew --prefix icu4c);$(brew --prefix sqlite)"
  fi
}
