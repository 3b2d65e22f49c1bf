// same? and zero? over every datatype's payload.
#include "datatypes/value_tests.h"

#include "core/actions.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/scalar_types.h"

namespace kaz::value_tests {

// Types must match first; each group then compares only the payload words it uses. Number-like
// values compare data2 and data3, natives, actions and 2D points compare data1 and data2, and the
// fallback compares all three words.
bool same(const cell* a, const cell* b) {
  uint32_t t = type_of(a);
  if (t != type_of(b)) return false;
  switch (t) {
    case type::datatype_:
    case type::logic:
    case type::object:
      return a->data1 == b->data1;
    case type::char_:
    case type::integer:
    case type::bitset:
      return a->data2 == b->data2;
    case type::float_:
    case type::percent:
    case type::pair:
    case type::time:
    case type::op:
      return a->data2 == b->data2 && a->data3 == b->data3;
    case type::none:
    case type::unset:
      return true;
    case type::native:
    case type::action:
    case type::point2d:
      return a->data1 == b->data1 && a->data2 == b->data2;
    case type::tuple:
    case type::money:
      // compare_direct answering 0 under strict_equal is taken as the same value, so these two are
      // not compared word by word.
      return actions::compare_direct(a, b, actions::op::strict_equal) == 0;
    default:
      // Series-like values are the same only when they share the node (data2) and the head index
      // (data1); data3 is not compared.
      if (is_any_block(t) || is_any_string(t) || t == type::binary || t == type::vector ||
          t == type::image)
        return a->data2 == b->data2 && a->data1 == b->data1;
      return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3;
  }
}

// Each datatype is tested on its own payload; any datatype not listed answers false.
bool zero(const cell* v) {
  switch (type_of(v)) {
    case type::integer:
    case type::char_:
      return v->data2 == 0;
    case type::float_:
    case type::percent:
    case type::time:
      return get_double(v) == 0.0;
    case type::pair:
      return pair_type::x_of(v) == 0 && pair_type::y_of(v) == 0;
    case type::tuple:
      // All three payload words hold the bytes, and the bytes past the length are zero, so a tuple
      // of zeros is zero at any length.
      return v->data1 == 0 && v->data2 == 0 && v->data3 == 0;
    case type::money: {
      // money! is compared with the integer 0 under equal, not strict_equal, so a money value
      // equal to 0 counts as zero.
      cell nought = integer_type::make(0);
      return actions::compare_direct(v, &nought, actions::op::equal) == 0;
    }
    case type::point2d:
    case type::point3d:
      // Only the point's first dims coordinates are read, and each one must be exactly 0.0.
      for (uint32_t i = 0; i < point::dims(v); ++i)
        if (point::coord(v, i) != 0.0f) return false;
      return true;
    default:
      return false;
  }
}

}  // namespace kaz::value_tests
