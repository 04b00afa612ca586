// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Marks the key map editor's lines that do nothing and says why in a tool tip: lines that add
// no entry, keys that no message can match, values that never type, and entries hidden behind
// an earlier one with the same key. Marking only: the map itself is built elsewhere.
//
// Big texts stay fluid: the whole text is diagnosed once per change of the document (not once
// per block), and highlightBlock() only looks its block's results up by block number. The same
// reading builds the key map, which ApplyMapTo() hands to the translator: a keystroke reads
// the text once. An edit
// can change the marks of lines far from it (a new first entry hides a later one); those few
// blocks are marked again once control returns to the event loop.

#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/key_map.h"
#include "core/key_map_diagnostics.h"
#include "core/key_map_settings.h"

class QPlainTextEdit;
class QTextDocument;

namespace vemo {


// The document's text as the key map reads it: its lines joined by CR LF, where a line break
// inside a paragraph (Shift+Enter) starts a line too. One pass over the raw text, written into
// `text`, whose storage is reused. With `blockFirstLine`: the first line of each block, left
// empty while every block holds one line (block n is then line n). Returns the number of lines.
int KeyMapText(const QTextDocument& document, std::u16string& text, std::vector<int>* blockFirstLine = nullptr);
// The same from the document's raw text (QTextDocument::toRawText(): U+2029 between blocks).
int KeyMapTextOfRaw(std::u16string_view raw, std::u16string& text, std::vector<int>* blockFirstLine = nullptr);

// The look of a line with this problem: a red wavy underline for lines that are likely typos,
// grey text for an entry hidden behind an earlier one.
QTextCharFormat KeyMapMarkFormat(KeyMapLineDiagnostic::Problem problem);

// The tool tip of a marked line. `line` is the line's text; `earlierLine` and the 1-based
// `earlierLineNumber` name the winning entry of a hidden line.
QString KeyMapDiagnosticText(KeyMapLineDiagnostic::Problem problem, const QString& line,
                             const QString& earlierLine = {}, int earlierLineNumber = 0);

class KeyMapHighlighter : public QSyntaxHighlighter {
  Q_OBJECT

 public:
  // Marks the lines of the editor's document and shows the tool tips over its viewport. The
  // editor must outlive the highlighter (make it the highlighter's parent).
  explicit KeyMapHighlighter(QPlainTextEdit& editor);

  // The problems of the current text, in line order; line numbers count lines as the key map
  // does (a line break inside a paragraph starts a new line).
  const std::vector<KeyMapLineDiagnostic>& Diagnostics() const { return diagnostics_; }
  // How often the text was diagnosed so far: once at start and once per change.
  std::uint64_t DiagnosisCount() const { return diagnosisCount_; }
  // The current text as the key map reads it (see KeyMapText). Rebuilt on the document's
  // contentsChange, which Qt emits before the editor's textChanged: a textChanged handler
  // reads it up to date. It is made from a copy of the document's raw text that follows each
  // change, so that a keystroke copies only what it changed out of the document.
  const std::u16string& Text() const { return text_; }

  // Hands the map and settings read from the current text to `apply` (for
  // KeyTranslator::ApplyKeyMap, which takes the map over), once per change of the text: a later
  // call before the next change does nothing.
  void ApplyMapTo(const std::function<void(TKeyMap& map, const KeyMapSettings& settings)>& apply);

  // The tool tip for a place in the editor; empty when its line works.
  QString ToolTipAt(int blockNumber, int positionInBlock) const;

 protected:
  void highlightBlock(const QString& text) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A block with marks, and what they are (to find the marks that an edit changed).
  struct BlockMarks {
    int block = 0;
    std::uint32_t signature = 0;
    friend bool operator==(const BlockMarks&, const BlockMarks&) = default;
  };

  void Diagnose();
  void DocumentChanged(int from, int charsRemoved, int charsAdded);
  void FollowRawText(int from, int charsRemoved);
  void MarkAgainLater();
  std::vector<BlockMarks> MarksByBlock() const;
  int BlockOfLine(int line) const;
  int FirstLineOfBlock(int block) const;
  QString LineText(int line) const;

  QPlainTextEdit& editor_;
  QObject* viewport_ = nullptr;  // the editor's, whose tool tip events we answer
  const QTextCharFormat typoFormat_;    // every problem but Hidden
  const QTextCharFormat hiddenFormat_;
  std::vector<KeyMapLineDiagnostic> diagnostics_;
  // The first line of each block, only while some block holds more than one line; empty
  // means block n is line n.
  std::vector<int> blockFirstLine_;
  int lineCount_ = 0;
  int blockCount_ = 0;
  std::vector<BlockMarks> marks_;
  std::set<int> markAgain_;  // blocks to mark again from the event loop
  bool markAgainQueued_ = false;
  std::uint64_t diagnosisCount_ = 0;
  std::u16string raw_;   // the document's raw text, as it changes
  std::u16string text_;  // the map's text, whose storage is reused
  TKeyMap map_{TKeyMap::IgnoreCase};  // built from text_; after ApplyMapTo, the storage to reuse
  KeyMapSettings mapSettings_;
  std::uint64_t appliedDiagnosis_ = 0;  // the diagnosis whose map the translator has
};

}  // namespace vemo
