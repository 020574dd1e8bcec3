#!/usr/bin/env bash
# Builds the libFuzzer target over the C++ core with AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz/fuzz_core, and writes its seed corpus.
#   bash fuzz/build.sh
# Needs clang 14 or later with libFuzzer (Debian 12's clang-14 has it); CXX chooses another
# compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${CXX:-clang++-14}
out=build/fuzz
mkdir -p "$out"
"$cxx" -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -Werror -Isrc \
  fuzz/fuzz_core.cpp src/core/*.cpp -o "$out/fuzz_core"
rm -rf "$out/seeds"
python3 fuzz/make_seeds.py "$out/seeds"
