#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when any C or C++ source of ours is not laid out as .clang-format says.
# Fix with: clang-format-14 -i <file>
set -e
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
find . \( -path ./build -o -path ./.git \) -prune -o \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
  xargs "$format" --dry-run --Werror
