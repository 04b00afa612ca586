// SPDX-License-Identifier: GPL-3.0-or-later
// The core's hot paths: the key map rebuilt on every edit of its text (large pasted maps
// included), one MIDI message translated with the default map and with a map of 2,000,000
// lines, and the hash of a two-character key.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/key_map.h"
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
void BM_KeyTranslator_ApplyKeyMap_Lines(benchmark::State& state) {
  const std::u16string text = MapOfLines(state.range(0));
  NullKeyOutput output;
  vemo::KeyTranslator translator(output);
  for (auto _ : state) {
    translator.ApplyKeyMap(text);
    benchmark::DoNotOptimize(translator.KeyMap());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyTranslator_ApplyKeyMap_Lines)
    ->Arg(26)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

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
