// The error catalogue, which the system object's routine hangs on system/catalog/errors (errors
// themselves are tested in tests/scripts/core/error-values.kaz).
#include <gtest/gtest.h>

#include "core/context.h"
#include "core/error.h"
#include "../support/session.h"

namespace kaz::testing {
namespace {

// SetUpTestSuite boots one session for the whole suite, so both tests share the same catalogue,
// which is why the second test puts back what it changes.
class Errors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { boot(); }
};

TEST_F(Errors, TheCatalogueHoldsEveryCategory) {
  cell c = *error::catalog();
  stack::push(&c);
  // The first 40 characters of the molded catalogue show that the throw category comes first, as a
  // nested object.
  EXPECT_EQ(molded(&c).substr(0, 40), "make object! [\n    throw: make object! [");
  std::string words;
  for (uint32_t i = 0; i < context::size(c.data1); ++i) {
    cell w;
    context::word_at(c.data1, i, &w);
    words += (i ? " " : "") + molded(&w);
  }
  EXPECT_EQ(words, "throw note syntax script math access reserved1 reserved2 user internal");
  // Index 3 is script, following the word order checked just above.
  cell script = context::values(c.data1)[3];
  // The script category's size is written as two leading fields plus 94 messages; the checks below
  // read its title at value 1 and its first message at value 2.
  EXPECT_EQ(context::size(script.data1), 2u + 94u);
  EXPECT_EQ(molded(context::values(script.data1) + 1), "\"Script Error\"");
  EXPECT_EQ(molded(context::values(script.data1) + 2), "[:arg1 \"has no value\"]");
  // This drops the copy that was pushed before molding.
  stack::drop_values(1);
}

TEST_F(Errors, ACatalogueChangedByCodeStillGivesErrors) {
  // Once start-up hangs the catalogue on the system object, code can change it.
  cell c = *error::catalog();
  // Index 4 is math; it is kept here so it can be put back before the test ends.
  cell math = context::values(c.data1)[4];
  context::values_rw(c.data1)[4] = cell{type::none, 0, 0, 0};
  // With math set to none, evaluation still raises math zero-divide, but forming the error cannot
  // find its category and gives an internal error that names the field; script errors are not
  // affected.
  EXPECT_EQ(run("1 / 0"), "!! math zero-divide");
  EXPECT_EQ(run("form try [1 / 0]"),
            "{*** Internal Error: invalid error object field value: math^/*** Where: /^/"
            "*** Near : 1 / 0^/*** Stack: }");
  EXPECT_EQ(run("make error! 400"), "!! script out-of-range");
  // The suite shares the catalogue, so leaving it changed would break later tests.
  context::values_rw(c.data1)[4] = math;
  EXPECT_EQ(run("form try [1 / 0]"),
            "{*** Math Error: attempt to divide by zero^/*** Where: /^/*** Near : 1 / 0^/"
            "*** Stack: }");
}

}  // namespace
}  // namespace kaz::testing
