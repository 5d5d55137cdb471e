// Every arithmetic operation of the wide integers against Python's unbounded integers,
// over 100,000 shaped random cases each (gen.py writes the reference digests).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kvq/base/panic.hpp"
#include "kvq/wideint/division.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "wideint/vector_check.hpp"

namespace kvq::wideint {
namespace {

using kvq::testing::CaseStream;
using kvq::testing::hex;

// The low half is padded to 64 digits once the high half is nonzero, or its leading zeros would be
// lost: high 1 and low 0xa give 1, then 63 zeros, then a.
std::string hex(const U512& value) {
  if (value.high().is_zero()) return hex(value.low());
  const std::string low = hex(value.low());
  return hex(value.high()) + std::string(64 - low.size(), '0') + low;
}

// One word picks the shape, then the value is drawn. The number and order of draws decide the
// later cases, so they must stay in step with the reference.
U256 operand(CaseStream& s) { return s.word() % 2 ? s.uint(256) : s.limbs(4); }

U512 join(const U256& high, const U256& low) {
  U512 r;
  // Limbs run from least to most significant, so the high half takes places 4 to 7.
  for (int i = 0; i < 4; ++i) r.limbs[i] = low.limbs[i], r.limbs[i + 4] = high.limbs[i];
  return r;
}

// Makes a panic part of the result: its message takes the place of the outputs after a P, so when
// a division panics, and with what text, is compared too. Other exceptions pass through.
std::string arrow(const std::string& inputs, const std::function<std::string()>& outputs) {
  try {
    return inputs + " -> " + outputs();
  } catch (const kvq::Panic& panic) {
    return inputs + " -> P " + panic.what();
  }
}

// Each function draws its operands from the stream and returns one line of inputs and results. The
// keys must match the names in the vector file. A failed cross-check inside a function returns a
// different line, so it shows up as a mismatch.
const std::map<std::string, std::function<std::string(CaseStream&)>> FUNCTIONS = {
    {"add",
     [](CaseStream& s) {
       const U256 a = operand(s), b = operand(s);
       const auto [sum, carry] = overflowing_add(a, b);
       // The sum in place, and a value added to itself, must agree with it.
       U256 in_place = a, doubled = a;
       in_place += b;
       // Both sides are the same object, so this catches an addition that overwrites limbs it
       // still has to read.
       doubled += doubled;
       if (in_place != sum || doubled != a + a) return hex(a) + " " + hex(b) + " -> in-place sum differs";
       return hex(a) + " " + hex(b) + " -> " + hex(sum) + " " + std::to_string(carry);
     }},
    {"sub",
     [](CaseStream& s) {
       const U256 a = operand(s), b = operand(s);
       const auto [difference, borrow] = overflowing_sub(a, b);
       U256 in_place = a;
       in_place -= b;
       if (in_place != difference) return hex(a) + " " + hex(b) + " -> in-place difference differs";
       // Their low 160 bits as U160 values order as the 256-bit values do.
       const U256 low_a = a & (U256::max() >> 96), low_b = b & (U256::max() >> 96);
       // The mask is 2^160 - 1, so both conversions succeed and can be dereferenced.
       const U160 x = *U160::try_from(low_a), y = *U160::try_from(low_b);
       if ((x <=> y) != (low_a <=> low_b) || (x == y) != (low_a == low_b) || x != x)
         return hex(a) + " " + hex(b) + " -> 160-bit order differs";
       return hex(a) + " " + hex(b) + " -> " + hex(difference) + " " + std::to_string(borrow);
     }},
    {"mul",
     [](CaseStream& s) {
       const U256 a = operand(s), b = operand(s);
       // The first product is cut to 256 bits, the second keeps all 512.
       return hex(a) + " " + hex(b) + " -> " + hex(a * b) + " " + hex(mul_wide(a, b));
     }},
    {"divmod256",
     [](CaseStream& s) {
       const U256 a = operand(s), b = operand(s);
       return arrow(hex(a) + " " + hex(b), [&] {
         const U256DivMod qr = divmod(a, b);
         return hex(qr.quot) + " " + hex(qr.rem);
       });
     }},
    {"divmod512",
     [](CaseStream& s) {
       // Drawn into named values in sequence, because the evaluation order of function arguments
       // is unspecified and would change which draw becomes which half.
       const U256 high = operand(s), low = operand(s), b = operand(s);
       const U512 a = join(high, low);
       return arrow(hex(a) + " " + hex(b), [&] {
         const U512DivMod qr = divmod(a, b);
         return hex(qr.quot) + " " + hex(qr.rem);
       });
     }},
    {"divmod512_wide",
     [](CaseStream& s) {
       const U256 a_high = operand(s), a_low = operand(s);
       const U512 a = join(a_high, a_low);
       U512 b;
       // About half the divisors are drawn at full width; the rest have a zero high half.
       if (s.word() % 2) {
         const U256 b_high = operand(s), b_low = operand(s);
         b = join(b_high, b_low);
       } else {
         b = join(U256{}, operand(s));
       }
       return arrow(hex(a) + " " + hex(b), [&] {
         const auto qr = divmod(a, b);
         return hex(qr.quot) + " " + hex(qr.rem);
       });
     }},
    {"shifts",
     [](CaseStream& s) {
       const U256 a = operand(s);
       // Counts run from 0 to 299, so shifts by the full width of 256 and beyond are covered.
       const unsigned n = static_cast<unsigned>(s.below(300));
       return hex(a) + " " + std::to_string(n) + " -> " + hex(a << n) + " " + hex(a >> n) + " " +
              hex(I256::from_bits(a) >> n);
     }},
    {"signed",
     [](CaseStream& s) {
       const I256 a = I256::from_bits(operand(s)), b = I256::from_bits(operand(s));
       // Uses both < and >, so the two operators must agree with the reference order.
       const int order = a < b ? -1 : (a > b ? 1 : 0);
       I256 sum = a, difference = a;
       sum += b;
       difference -= b;
       if (sum != a + b || difference != a - b) return hex(a) + " " + hex(b) + " -> in-place sum or difference differs";
       // The sum is not in the line; it is only checked against its in-place form above.
       return hex(a) + " " + hex(b) + " -> " + std::to_string(order) + " " + hex(a * b) + " " + hex(a - b) + " " +
              hex(-a);
     }},
    {"decimal",
     [](CaseStream& s) {
       const U256 a = operand(s);
       const std::string text = to_string(a);
       // Parsing the decimal text back must give the value again.
       if (U256::from_string(text) != a) return hex(a) + " -> parse mismatch";
       return hex(a) + " -> " + text;
     }},
    {"decimal128",
     [](CaseStream& s) {
       // Both shapes stay within 128 bits, so low128 drops nothing.
       const U256 a = s.word() % 2 ? s.uint(128) : s.limbs(2);
       return hex(a) + " -> " + to_string(a.low128());
     }},
};

TEST(WideIntDifferential, MatchesUnboundedIntegers) {
  const auto vectors = kvq::testing::read_vectors("wideint_vectors.txt");
  // Equal sizes here and the name check in the loop together mean that the file and the table hold
  // the same functions.
  ASSERT_EQ(vectors.size(), FUNCTIONS.size()) << "vector file missing or incomplete";
  for (const auto& [name, line] : FUNCTIONS) {
    ASSERT_TRUE(vectors.contains(name)) << name;
    // An empty string means agreement; otherwise the returned text appears in the failure.
    EXPECT_EQ(kvq::testing::check_function(name, vectors.at(name), line), "");
  }
}

}  // namespace
}  // namespace kvq::wideint
