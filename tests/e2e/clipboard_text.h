// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text on the X clipboard as a program that copied it holds it: xclip owns the CLIPBOARD
// selection and hands the text over (in pieces when it is large) until this is destroyed.

#include <string>

#include "support/process/child_process.h"

namespace vemo::test {

class ClipboardText {
 public:
  // On $DISPLAY; throws std::runtime_error when xclip does not start or the text cannot be
  // read back from the clipboard within 10 s.
  explicit ClipboardText(const std::string& utf8);
  ~ClipboardText();  // stops the xclip it started
  ClipboardText(const ClipboardText&) = delete;
  ClipboardText& operator=(const ClipboardText&) = delete;

 private:
  void Stop();

  std::string path_;
  ChildProcess xclip_;
};

}  // namespace vemo::test
