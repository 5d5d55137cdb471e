// Text kept inline up to 16 bytes and on the heap beyond: each side of the
// boundary must copy, move and compare exactly, embedded zero bytes included.
#include "kvq/serial/detail/text_bytes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <string>
#include <utility>

#include "kvq/serial/value.hpp"

namespace ks = kvq::serial;

TEST(TextBytes, CopiesAndMovesOnBothSidesOfTheInlineLimit) {
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 42u, 1000u}) {
    std::string text(n, 'x');
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(i * 7);  // includes '\0'
    ks::TextBytes original(text);
    ASSERT_EQ(original.view(), text) << n;
    ks::TextBytes copy(original);
    EXPECT_EQ(copy.view(), text) << n;
    EXPECT_EQ(original.view(), text) << n;
    ks::TextBytes moved(std::move(copy));
    EXPECT_EQ(moved.view(), text) << n;
    EXPECT_TRUE(copy.view().empty()) << n;  // NOLINT(bugprone-use-after-move): moved-from is empty by design
  }
}

TEST(TextBytes, ValuesKeepTheirTextThroughCopiesMovesAndContainers) {
  const std::string long_text = "0x" + std::string(40, 'a');  // an address, longer than the inline limit
  ks::Value array = ks::Value::array();
  for (int i = 0; i < 100; ++i) array.push(ks::Value::text(i % 2 ? long_text : "short"));  // regrowth moves them
  ks::Value copy = array;
  for (std::size_t i = 0; i < copy.items().size(); ++i)
    EXPECT_EQ(copy.items()[i].as_text(), i % 2 ? long_text : "short") << i;
  EXPECT_EQ(copy, array);
  ks::Value bytes = ks::Value::bytes(std::string("\0\1\2", 3));
  EXPECT_NE(ks::Value::text(bytes.as_text()), bytes);  // same bytes, different kind
  EXPECT_EQ(bytes.as_text().size(), 3u);
}

TEST(TextBytes, BorrowedTextIsOwnedByEveryCopyAndMove) {
  for (std::size_t n : {0u, 5u, 16u, 17u, 300u}) {
    auto source = std::make_unique<std::string>(n, 'x');
    const std::string text = *source;
    ks::Value lent;
    lent.borrow_text(ks::Kind::Text, *source);
    EXPECT_EQ(lent.as_text().data(), source->data()) << n;  // nothing copied
    ks::Value copy = lent;
    ks::Value moved = std::move(lent);
    std::vector<ks::Value> stored;
    stored.push_back(copy);
    source.reset();  // the borrowed bytes are gone; what was copied or moved is not
    EXPECT_EQ(copy.as_text(), text) << n;
    EXPECT_EQ(moved.as_text(), text) << n;
    EXPECT_EQ(stored[0].as_text(), text) << n;
  }
}
