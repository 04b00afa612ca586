// SPDX-License-Identifier: GPL-3.0-or-later
// The core's hot paths: the key map rebuilt on every edit of its text (large pasted maps
// included, also with every key form, chords and comments), one MIDI message translated with
// the default map, with a map of 2,000,000 lines, with a map of chords, channels and a pedal
// line and with a white-key map that folds notes under a shift, and the hash of a
// two-character key.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/key_map.h"
#include "core/key_map_diagnostics.h"
#include "core/key_map_settings.h"
#include "core/key_translator.h"
#include "core/qz_hash.h"

namespace {

// Accepts every keystroke and does nothing, so only the translator is measured.
class NullKeyOutput final : public vemo::KeyOutput {
 public:
  bool Send(vemo::VirtualKey, vemo::KeyAction) override { return true; }
  bool Working() const override { return true; }
  std::string Name() const override { return "null"; }
  std::string LastError() const override { return {}; }
};

// n lines such as "4a=k", CR LF between them, keys cycling through all 256 data bytes.
std::u16string MapOfLines(std::int64_t n) {
  std::u16string text;
  text.reserve(static_cast<std::size_t>(n) * 6);
  for (std::int64_t i = 0; i < n; ++i) {
    if (i > 0) text += u"\r\n";
    text += vemo::KeyTextOf(static_cast<std::uint8_t>(i % 256));
    text += u'=';
    text += static_cast<char16_t>(u'a' + i % 26);
  }
  return text;
}

void BM_ApplyKeyMap_Default(benchmark::State& state) {
  const std::u16string& text = vemo::DefaultKeyMapText();
  for (auto _ : state) {
    auto map = vemo::ApplyKeyMap(text);
    benchmark::DoNotOptimize(map.get());
  }
}
BENCHMARK(BM_ApplyKeyMap_Default)->Unit(benchmark::kMicrosecond);

// A new map each time (ApplyKeyMap(text)): its memory is fresh from the system every time.
void BM_ApplyKeyMap_Lines(benchmark::State& state) {
  const std::u16string text = MapOfLines(state.range(0));
  for (auto _ : state) {
    auto map = vemo::ApplyKeyMap(text);
    benchmark::DoNotOptimize(map.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyKeyMap_Lines)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// What the editor does on every keystroke: the translator rebuilds its map in the storage of
// the last one.
void RebuildOnEveryIteration(benchmark::State& state, const std::u16string& text) {
  NullKeyOutput output;
  vemo::KeyTranslator translator(output);
  for (auto _ : state) {
    translator.ApplyKeyMap(text);
    benchmark::DoNotOptimize(translator.KeyMap());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KeyTranslator_ApplyKeyMap_Lines(benchmark::State& state) {
  RebuildOnEveryIteration(state, MapOfLines(state.range(0)));
}
BENCHMARK(BM_KeyTranslator_ApplyKeyMap_Lines)
    ->Arg(26)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// What the editor does on every keystroke: one reading of the text marks its lines and builds
// the map, which the translator then takes over.
void BM_EditorKeystroke_Lines(benchmark::State& state) {
  const std::u16string text = MapOfLines(state.range(0));
  NullKeyOutput output;
  vemo::KeyTranslator translator(output);
  vemo::TKeyMap map(vemo::TKeyMap::IgnoreCase);
  vemo::KeyMapSettings settings;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vemo::DiagnoseKeyMap(text, &map, &settings));
    translator.ApplyKeyMap(map, settings);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EditorKeystroke_Lines)->Arg(5000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One message per iteration, note-on and note-off in turn on one note, through a map built
// from `text`.
void TranslateOneNote(benchmark::State& state, const std::u16string& text) {
  NullKeyOutput output;
  vemo::KeyTranslator translator(output);
  translator.ApplyKeyMap(text);
  const auto note = static_cast<std::uint8_t>(state.range(0));
  bool on = false;
  for (auto _ : state) {
    on = !on;
    vemo::TranslateResult result = translator.Translate(on ? 0x90 : 0x80, note, on ? 100 : 0);
    benchmark::DoNotOptimize(result);
  }
  translator.ReleaseAll();
}

// The argument is the data byte: 0x43 is the map's first line, 0x62 its last, 0x30 is not
// mapped at all.
void BM_Translate_DefaultMap(benchmark::State& state) { TranslateOneNote(state, vemo::DefaultKeyMapText()); }
BENCHMARK(BM_Translate_DefaultMap)->Arg(0x43)->Arg(0x62)->Arg(0x30);

// A pasted map of 2,000,000 lines (10 MB as UTF-8) whose keys cycle through 00-7F: 0x00 is on
// its first line, 0x7F on its 128th, and 0xC0 is not mapped anywhere.
const std::u16string& TwoMillionLines() {
  static const std::u16string text = [] {
    std::u16string lines;
    lines.reserve(2000000 * 6);
    for (int i = 0; i < 2000000; ++i) {
      if (i > 0) lines += u"\r\n";
      lines += vemo::KeyTextOf(static_cast<std::uint8_t>(i % 128));
      lines += u'=';
      lines += static_cast<char16_t>(u'a' + i % 26);
    }
    return lines;
  }();
  return text;
}

void BM_Translate_TwoMillionLineMap(benchmark::State& state) { TranslateOneNote(state, TwoMillionLines()); }
BENCHMARK(BM_Translate_TwoMillionLineMap)->Arg(0x00)->Arg(0x7F)->Arg(0xC0);

// The map's own lookup, which visits every item before the match: what each message cost
// when the translator asked the map itself.
void BM_ValueOf_TwoMillionLineMap(benchmark::State& state) {
  const std::unique_ptr<vemo::TKeyMap> map = vemo::ApplyKeyMap(TwoMillionLines());
  const std::u16string keyText = vemo::KeyTextOf(static_cast<std::uint8_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(map->ValueOf(keyText));
}
BENCHMARK(BM_ValueOf_TwoMillionLineMap)->Arg(0x7F)->Arg(0xC0)->Unit(benchmark::kMicrosecond);

// n lines of every form, CR LF between them: comments, plain keys, n/cc/pc keys, channels,
// values with modifiers and named keys, as a large pasted or generated map has them.
std::u16string RichMapOfLines(std::int64_t n) {
  static const std::u16string kForms[] = {u"", u"n", u"cc", u"pc"};
  static const std::u16string kValues[] = {u"a", u"+1", u"{Space}", u"^+{F5}", u"{numpad7}", u"+{;}", u"q"};
  std::u16string text;
  text.reserve(static_cast<std::size_t>(n) * 14);
  for (std::int64_t i = 0; i < n; ++i) {
    if (i > 0) text += u"\r\n";
    if (i % 10 == 9) {
      text += u"# a comment line";
      continue;
    }
    text += kForms[i % 4];
    text += vemo::KeyTextOf(static_cast<std::uint8_t>(i % 256));
    if (i % 3 == 0) text += u"/" + std::u16string(1, static_cast<char16_t>(u'1' + i % 9));
    text += u'=';
    text += kValues[i % 7];
  }
  return text;
}

// The editor's rebuild on every keystroke, with a map of every form.
void BM_KeyTranslator_ApplyKeyMap_RichLines(benchmark::State& state) {
  RebuildOnEveryIteration(state, RichMapOfLines(state.range(0)));
}
BENCHMARK(BM_KeyTranslator_ApplyKeyMap_RichLines)->Arg(61)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The 61 keys of the Roblox / virtual-piano layout, C2-C7: symbols and capitals are Shift plus
// the key; the pedal holds Space, and a channel-10 line for a drum pad.
std::u16string RobloxMap() {
  const std::u16string keys = u"1!2@34$5%6^78*9(0qQwWeErtTyYuiIoOpPasSdDfgGhHjJklLzZxcCvVbBnm";
  const std::u16string shifted = u"!@$%^*(QWETYIOPSDGHJLZCVB";
  const std::u16string digitOf = u"1245689";  // the key under each shifted digit symbol
  std::u16string text = u"# Roblox piano\r\ncc40={Space}\r\nn24/10={Enter}";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    text += u"\r\n" + vemo::KeyTextOf(static_cast<std::uint8_t>(0x24 + i)) + u"=";
    const char16_t c = keys[i];
    const std::size_t symbol = std::u16string_view(u"!@$%^*(").find(c);
    if (symbol != std::u16string_view::npos) {
      text += u"+";
      text += digitOf[symbol];
    } else if (shifted.find(c) != std::u16string::npos) {
      text += u"+";
      text += c;
    } else {
      text += c;
    }
  }
  return text;
}

// One message per iteration through the Roblox map: a note and its release in turn (0x3C is
// "8", a plain key; 0x3D is "+8", a Shift chord), or the pedal down and up (argument 0x40 with
// control changes).
void BM_Translate_RobloxMap(benchmark::State& state) {
  NullKeyOutput output;
  vemo::KeyTranslator translator(output);
  translator.ApplyKeyMap(RobloxMap());
  const auto data = static_cast<std::uint8_t>(state.range(0));
  const bool pedal = state.range(1) != 0;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    const std::uint8_t status = pedal ? 0xB0 : (on ? 0x90 : 0x80);
    vemo::TranslateResult result = translator.Translate(status, data, on ? 100 : 0);
    benchmark::DoNotOptimize(result);
  }
  translator.ReleaseAll();
}
BENCHMARK(BM_Translate_RobloxMap)->Args({0x3C, 0})->Args({0x3D, 0})->Args({0x40, 1})->Args({0x30, 0});

// A Shift chord pressed while another Shift chord and a plain key sound: the modifier
// bookkeeping at its busiest (lift nothing, Shift already down; release the held key first).
void BM_Translate_RobloxMap_Overlapping(benchmark::State& state) {
  NullKeyOutput output;
  vemo::KeyTranslator translator(output);
  translator.ApplyKeyMap(RobloxMap());
  translator.Translate(0x90, 0x25, 100);  // "+1" sounds
  translator.Translate(0x90, 0x3C, 100);  // "8" sounds
  bool on = false;
  for (auto _ : state) {
    on = !on;
    vemo::TranslateResult result = translator.Translate(on ? 0x90 : 0x80, 0x3D, on ? 100 : 0);  // "+8"
    benchmark::DoNotOptimize(result);
  }
  translator.ReleaseAll();
}
BENCHMARK(BM_Translate_RobloxMap_Overlapping);

// Genshin's lyre (the white keys C3-B5, by note name) folding what it lacks and snapping
// sharps, with the notes shifted an octave up: the argument is the note played. 0x30 (C3) is
// looked up as C4, mapped; 0x54 (C6) as C7, folded four octaves down to C5 from the table;
// 0x31 (C#3) as C#4, a sharp snapped to C4; 0x70 (E8) is shifted past 127 and brought back by
// octaves before the table folds it.
void BM_Translate_FoldedAndShifted(benchmark::State& state) {
  TranslateOneNote(state,
                   u"@fold=on\r\n@sharps=nearest\r\n@transpose=12\r\n"
                   u"C3=z\r\nD3=x\r\nE3=c\r\nF3=v\r\nG3=b\r\nA3=n\r\nB3=m\r\n"
                   u"C4=a\r\nD4=s\r\nE4=d\r\nF4=f\r\nG4=g\r\nA4=h\r\nB4=j\r\n"
                   u"C5=q\r\nD5=w\r\nE5=e\r\nF5=r\r\nG5=t\r\nA5=y\r\nB5=u");
}
BENCHMARK(BM_Translate_FoldedAndShifted)->Arg(0x30)->Arg(0x54)->Arg(0x31)->Arg(0x70);

void BM_StringHash64_TwoChars(benchmark::State& state) {
  std::u16string key = u"4a";
  for (auto _ : state) {
    benchmark::DoNotOptimize(key.data());
    benchmark::DoNotOptimize(vemo::StringHash64(key, true));
  }
}
BENCHMARK(BM_StringHash64_TwoChars);

}  // namespace

BENCHMARK_MAIN();
