/*
 * Picks the table of kernel functions for an instruction-set tier. Each tier has one constant
 * table naming its version of each kernel, and KernelsFor returns a reference to one of them.
 * Builds without the x86 tiers hold only the portable table.
 */
#include "coding/kernels.h"

#include "coding/decipher_kernels.h"
#include "coding/encipher_kernels.h"
#include "generator/key_block_kernels.h"

namespace quarvel {

namespace {

// Of the three tables, only this one fills DecipherText. The others leave it null, so callers use
// DecipherChars there.
constexpr Kernels kPortable = {
    .StridedSteps = StridedStepsPortable,
    .PlaneSteps = PlaneStepsPortable,
    .PlaneKeyBits = PlaneKeyBitsPortable,
    .PackChars = PackCharsPortable,
    .EncipherLetters = EncipherLettersPortable,
    .LayOutLines = LayOutLinesPortable,
    .FindByteClass = FindByteClassPortable,
    .ScanBlocks = ScanBlocksPortable,
    .CollectLetters = CollectLettersPortable,
    .MarkStarts = MarkStartsPortable,
    .DecipherChars = DecipherCharsPortable,
    .DecipherText = DecipherTextPortable,
};

#if QUARVEL_X86_TIERS
// The tables are constexpr at namespace scope, so the references KernelsFor returns stay valid for
// the whole run.
constexpr Kernels kAvx2 = {
    .StridedSteps = StridedStepsAvx2,
    .PlaneSteps = PlaneStepsAvx2,
    .PlaneKeyBits = PlaneKeyBitsAvx2,
    .PackChars = PackCharsAvx2,
    .EncipherLetters = EncipherLettersAvx2,
    .LayOutLines = LayOutLinesAvx2,
    .FindByteClass = FindByteClassAvx2,
    .ScanBlocks = ScanBlocksAvx2,
    .CollectLetters = CollectLettersAvx2,
    .MarkStarts = MarkStartsAvx2,
    .DecipherChars = DecipherCharsAvx2,
};

// The scan for the text limit has no AVX-512 form of its own: the AVX2 one
// reads the same 64 bytes a pass.
constexpr Kernels kAvx512 = {
    .StridedSteps = StridedStepsAvx512,
    .PlaneSteps = PlaneStepsAvx512,
    .PlaneKeyBits = PlaneKeyBitsAvx512,
    .PackChars = PackCharsAvx512,
    .EncipherLetters = EncipherLettersAvx512,
    .LayOutLines = LayOutLinesAvx512,
    .FindByteClass = FindByteClassAvx512,
    .ScanBlocks = ScanBlocksAvx2,
    .CollectLetters = CollectLettersAvx512,
    .MarkStarts = MarkStartsAvx512,
    .DecipherChars = DecipherCharsAvx512,
};
#endif

}  // namespace

const Kernels& KernelsFor(Isa isa) {
#if QUARVEL_X86_TIERS
  // Tiers are checked from the highest down.
  if (isa == Isa::Avx512) return kAvx512;
  if (isa == Isa::Avx2) return kAvx2;
#endif
  (void)isa;
  // Reached for Portable and any other value. Without the x86 tiers it is reached for every value,
  // and the cast above keeps isa from counting as unused.
  return kPortable;
}

}  // namespace quarvel
