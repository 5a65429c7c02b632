// The decipher kernels in plain C++ with 64-bit words and the compiler's
// vectors of 16 bytes, for any processor.
#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "coding/decipher_kernels.h"
#include "coding/encipher.h"

namespace quarvel {

namespace {

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Lanes16 = signed char __attribute__((vector_size(16)));

// One bit per lane of four masks of 16 lanes (each lane 0 or -1), lane i of
// mask k in bit 16 k + i: by the processor's own gathering of the top bits
// where there is one, else by words.
std::uint64_t LaneBits(const Lanes16 (&lanes)[4]) {
#if defined(__SSE2__)
  std::uint64_t bits = 0;
  for (int k = 0; k < 4; ++k) {
    const auto m = static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(lanes[k])));
    bits |= std::uint64_t{m} << (16 * k);
  }
  return bits;
#elif defined(__ARM_NEON)
  // Each lane keeps its own bit of its byte; three rounds of pairwise sums
  // then gather eight lanes a byte, in order.
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  uint8x16_t part[4];
  for (int k = 0; k < 4; ++k) part[k] = vandq_u8(vreinterpretq_u8_s8(lanes[k]), weights);
  const uint8x16_t sums = vpaddq_u8(vpaddq_u8(part[0], part[1]), vpaddq_u8(part[2], part[3]));
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(sums, sums)), 0);
#else
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) {
    std::uint64_t x;
    __builtin_memcpy(&x, reinterpret_cast<const std::uint8_t*>(lanes) + 8 * k, 8);
    bits |= (((x & 0x8080808080808080ull) >> 7) * 0x0102040810204080ull >> 56) << (8 * k);
  }
  return bits;
#endif
}

// Bit i set where `lane` holds for text[i], for 64 bytes, 16 at a time.
template <typename Lane>
std::uint64_t MaskOf64(const std::uint8_t* text, Lane lane) {
  Lanes16 lanes[4];
  for (int k = 0; k < 4; ++k) {
    Bytes16 v;
    __builtin_memcpy(&v, text + 16 * k, 16);
    lanes[k] = lane(v);
  }
  return LaneBits(lanes);
}

// The capitals of 64 bytes.
std::uint64_t CapitalMask(const std::uint8_t* text) {
  return MaskOf64(text, [](Bytes16 v) { return static_cast<Bytes16>(v - 'A') <= 'Z' - 'A'; });
}

// The "Y" letters, either case, of 64 letters.
std::uint64_t YMask(const std::uint8_t* letters) {
  return MaskOf64(letters, [](Bytes16 v) { return (v | 0x20) == 'y'; });
}

// The set bits of a word.
int CountBits(std::uint64_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return __builtin_popcountll(x);
#else
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * 0x0101010101010101ull) >> 56);
#endif
}

// The scan of FindTextLimit over 64 bytes at once, of which those in
// `capitals` are capitals, `groupPart` being the capitals of the group in
// progress (0 to 4) and `counter` the position of the byte before the block.
// Only the bytes other than capitals that follow a capital can end the scan,
// when the capitals before them do not complete a group. Returns false,
// changing nothing, when the scan ends in the block.
bool ScanBlock(std::uint64_t capitals, int& groupPart, std::int64_t& counter,
               std::int64_t& lastGroupEnd) {
  // The common layout first: the block in whole groups.
  std::uint64_t completing;
  if (CompletingInWholeGroups(capitals, groupPart, completing)) {
    if (completing != 0) lastGroupEnd = counter + 64 - __builtin_clzll(completing);
    groupPart = (groupPart + CountBits(capitals)) % 5;
    counter += 64;
    return true;
  }
  std::uint64_t afterCapital = ~capitals & ((capitals << 1) | (groupPart != 0 ? 1 : 0));
  for (std::uint64_t ends = afterCapital; ends != 0; ends &= ends - 1) {
    std::uint64_t before = capitals & ((ends & -ends) - 1);
    if ((groupPart + CountBits(before)) % 5 != 0) return false;
  }
  int total = CountBits(capitals);
  // The last capital that completes a group: drop the capitals after it.
  int after = (groupPart + total) % 5;
  if (total > after) {
    std::uint64_t complete = capitals;
    for (int k = 0; k < after; ++k) {
      complete &= ~(std::uint64_t{1} << (63 - __builtin_clzll(complete)));
    }
    lastGroupEnd = counter + 1 + (63 - __builtin_clzll(complete));
  }
  groupPart = after;
  counter += 64;
  return true;
}

}  // namespace

std::size_t ScanBlocksPortable(const std::uint8_t* text, std::size_t count, int& groupPart,
                               std::int64_t& counter, std::int64_t& lastGroupEnd) {
  std::size_t done = 0;
  while (done + 64 <= count &&
         ScanBlock(CapitalMask(text + done), groupPart, counter, lastGroupEnd)) {
    done += 64;
  }
  return done;
}

namespace {

// The letters of at most kDecipherChunk bytes. Their letters are first
// marked, a bit a byte, 64 bytes at a time; then, from each place, the bits
// of the 64 bytes there say whether a whole line starts there (ten groups of
// five, a separator after each, two after the last: its 50 letters are
// taken at once), or a group and its separators, or only the byte. The
// branches follow the layout, so that the next place need not wait for the
// letters.
std::size_t CollectLettersOfChunk(const std::uint8_t* text, std::size_t count,
                                  std::uint8_t* letters) {
  static_assert(kLettersPerGroup == 5);
  constexpr std::size_t kLineBytes = kGroupsPerLine * (kLettersPerGroup + 1) + 1;
  constexpr std::uint64_t kLineBits = (std::uint64_t{1} << kLineBytes) - 1;
  constexpr std::uint64_t kLine = [] {
    std::uint64_t line = 0;
    for (int g = 0; g < kGroupsPerLine; ++g) line |= std::uint64_t{0x1F} << (6 * g);
    return line;
  }();
  constexpr auto kIsLetter = [](Bytes16 v) {
    return static_cast<Bytes16>((v | 0x20) - 'a') <= 'z' - 'a';
  };
  // Bits past the bytes are none: the last block's bytes are marked from a
  // copy, padded with bytes that are no letters.
  const std::size_t whole = count / 64;
  std::uint64_t isLetter[kDecipherChunk / 64 + 1];
  for (std::size_t w = 0; w < whole; ++w) isLetter[w] = MaskOf64(text + 64 * w, kIsLetter);
  if (count % 64 != 0) {
    std::uint8_t last[64] = {};
    __builtin_memcpy(last, text + 64 * whole, count % 64);
    isLetter[whole] = MaskOf64(last, kIsLetter);
  }
  isLetter[(count + 63) / 64] = 0;
  std::size_t n = 0, i = 0;
  while (i < count) {
    const std::size_t w = i / 64, r = i % 64;
    // The bits of the 64 bytes from i (the next block's none when r is 0).
    const std::uint64_t bits = isLetter[w] >> r | (isLetter[w + 1] << 1) << (63 - r);
    // Words of eight are read from each group's start.
    if ((bits & kLineBits) == kLine && i + 64 <= count) {
      for (int g = 0; g < kGroupsPerLine; ++g)
        __builtin_memcpy(letters + n + 5 * g, text + i + 6 * g, 8);
      n += 5 * kGroupsPerLine;
      i += kLineBytes;
    } else if ((bits & 0x7F) == 0x5F && i + 8 <= count) {
      __builtin_memcpy(letters + n, text + i, 8);
      n += 5;
      i += 6;
    } else if ((bits & 0x7F) == 0x1F && i + 8 <= count) {
      // A group with two separators, the end of a line's among them.
      __builtin_memcpy(letters + n, text + i, 8);
      n += 5;
      i += 7;
    } else {
      letters[n] = text[i];
      n += bits & 1;
      ++i;
    }
  }
  return n;
}

}  // namespace

// The letters of `count` bytes, in order; returns how many. Cipher text
// comes in lines of ten groups of five letters, a separator after each
// group and two (CR LF) at the end of the line: whole lines are taken at
// once where they are laid out so, groups where they are, and any other byte
// on its own.
std::size_t CollectLettersPortable(const std::uint8_t* text, std::size_t count,
                                   std::uint8_t* letters) {
  std::size_t n = 0;
  for (std::size_t done = 0; done < count; done += kDecipherChunk) {
    n += CollectLettersOfChunk(text + done, std::min(count - done, kDecipherChunk), letters + n);
  }
  return n;
}

std::size_t MarkStartsPortable(const std::uint8_t* letters, std::size_t count,
                               std::uint64_t* starts) {
  return MarkStartsWith(letters, count, starts, YMask);
}

namespace {

// What a cipher letter gives, by its plain code c (the code of the character
// it begins XOR its key) and whether it begins a character. A letter that
// begins no character (the second of a pair) writes nothing and keeps the
// shift. The shift is a shift count whose low five bits are 16 for letters
// shift and 0 for figures shift (the bits above them are left as they come):
// Bytes shifted by it gives the character's bytes, and Next shifted by it the
// shift after the letter, in one step, so that the shift one letter waits for
// is one operation behind the last. Each field is a word in an array of its
// own, for the adds straight from the table.
struct LetterOuts {
  std::uint32_t Bytes[64];  // figures shift in the low half, letters shift in the high
  std::uint32_t Next[64];  // the shift after, in figures shift (bits 0 to 4) and letters (16 to 20)
  std::uint64_t Length[64];  // bytes written
};
// The entries of the letters that begin a character at `begins` + `step` c,
// those of the second letters at `seconds` + `step` c.
constexpr LetterOuts MakeLetterOuts(int begins, int seconds, int step) {
  LetterOuts table{};
  for (int code = 0; code < 32; ++code) {
    const auto after = [code](unsigned lettersShift) {
      return NextShift(lettersShift, static_cast<std::uint8_t>(code)) != 0 ? 16u : 0u;
    };
    const int start = begins + step * code;
    table.Bytes[start] = PlainOutOf[0][code].Bytes | std::uint32_t{PlainOutOf[1][code].Bytes} << 16;
    table.Next[start] = after(0) | after(1) << 16;
    table.Length[start] = PlainOutOf[1][code].Length;
    table.Next[seconds + step * code] = 16u << 16;
  }
  return table;
}
// Entry 2 c + 1 where the letter begins a character, 2 c where not.
constexpr LetterOuts kLetterOutsByBegun = MakeLetterOuts(1, 0, 2);
// Entry c where the letter begins a character, c + 32 where not.
constexpr LetterOuts kLetterOutsBySecond = MakeLetterOuts(0, 32, 1);

}  // namespace

// Every letter in turn, without a branch on the starts: each writes its
// character and key where the next ones go, and only a letter that begins a
// character moves them on. (Stores of one or two bytes a letter want a
// buffer whose lines are in the cache: the bulk loop gives the console's, and
// copies to the target's.) The place of the next key follows from the bits of
// the starts alone: one that waits for a load makes every key's store wait.
std::size_t DecipherCharsPortable(const std::uint8_t* letters, const std::uint8_t* keys,
                                  std::size_t count, const std::uint64_t* starts,
                                  bool& lettersShift, std::uint8_t* out, std::uint8_t* additive,
                                  std::size_t& chars) {
  const LetterOuts& table = kLetterOutsByBegun;
  std::uint8_t* end = out;
  std::uint8_t* key = additive;
  unsigned shift = lettersShift ? 16 : 0;
  for (std::size_t w = 0; 64 * w < count; ++w) {
    const std::size_t from = 64 * w;
    const std::size_t last = count - from < 64 ? count - from : 64;
    std::uint64_t begins = starts[w];
    const std::uint8_t* two = letters + from;
#pragma GCC unroll 8
    for (std::size_t j = 0; j < last; ++j) {
      std::uint16_t pair;
      __builtin_memcpy(&pair, two + j, 2);
      const std::uint8_t k = keys[from + j];
      const unsigned begun = begins & 1;
      const unsigned index = 2 * (CodeByTwoLetters[pair & 0x1F1F] ^ k) + begun;
      begins >>= 1;
      const std::uint16_t bytes = static_cast<std::uint16_t>(table.Bytes[index] >> (shift & 31));
      __builtin_memcpy(end, &bytes, 2);
      end += table.Length[index];
      *key = k;
      key += begun;
      shift = table.Next[index] >> (shift & 31);
    }
  }
  lettersShift = (shift & 31) != 0;
  chars = static_cast<std::size_t>(key - additive);
  return static_cast<std::size_t>(end - out);
}

// As DecipherChars without the keys, eight letters at a time: their keys,
// marked in bit 5 where the letter is the second of a pair (or past the
// count), in a word, a byte each in turn to XOR with the letter's code.
std::size_t DecipherTextPortable(const std::uint8_t* letters, const std::uint8_t* keys,
                                 std::size_t count, const std::uint64_t* starts, bool& lettersShift,
                                 std::uint8_t* out) {
  const LetterOuts& table = kLetterOutsBySecond;
  std::uint8_t* end = out;
  unsigned shift = lettersShift ? 16 : 0;
  for (std::size_t from = 0; from < count; from += 8) {
    std::uint64_t seconds = ~(starts[from / 64] >> (from % 64)) & 0xFF;
    if (count - from < 8) seconds |= 0xFF & ~((std::uint64_t{1} << (count - from)) - 1);
    // Bit k to byte k, and there to 0x20: the top bit of a byte says whether
    // any bit of it is set.
    const std::uint64_t own = (seconds * 0x0101010101010101ull) & 0x8040201008040201ull;
    std::uint64_t marks;
    __builtin_memcpy(&marks, keys + from, 8);
    marks |= ((own + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 2;
    const std::uint8_t* two = letters + from;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      std::uint16_t pair;
      __builtin_memcpy(&pair, two + k, 2);
      const unsigned index = CodeByTwoLetters[pair & 0x1F1F] ^ static_cast<unsigned>(marks & 0xFF);
      marks >>= 8;
      const std::uint16_t bytes = static_cast<std::uint16_t>(table.Bytes[index] >> (shift & 31));
      __builtin_memcpy(end, &bytes, 2);
      end += table.Length[index];
      shift = table.Next[index] >> (shift & 31);
    }
  }
  lettersShift = (shift & 31) != 0;
  return static_cast<std::size_t>(end - out);
}

}  // namespace quarvel
