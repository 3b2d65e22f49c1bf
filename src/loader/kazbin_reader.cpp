// The KAZBIN record readers: one walk over the records of both layouts, and what each layout
// reads its own way (the compact one varint records, the plain one records of 32-bit words).
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/error.h"
#include "core/function.h"
#include "core/object.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/typeset.h"
#include "core/word.h"
#include "datatypes/bitset.h"
#include "datatypes/date.h"
#include "datatypes/image.h"
#include "datatypes/image_record.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/point.h"
#include "datatypes/scalar_types.h"
#include "datatypes/simple_types.h"
#include "datatypes/tuple.h"
#include "datatypes/vector.h"
#include "loader/kazbin_decoder.h"
#include "memory/hashtable.h"
#include "runtime/fire.h"

namespace kaz::kazbin {

// ---------------------------------------------------------------------------------------------
// The walk both layouts share: records, series, contexts, objects, functions and words read in
// one order, and the values placed as they are read.

namespace {

// How a record's datatype is read.
enum class family : uint8_t {
  word, issue, block, map, text, binary, vector, bitset, image, context, object, function,
  native, op, error, refused, scalar
};

[[gnu::always_inline]] inline family family_of(uint32_t t) {
  if (t >= type::word && t <= type::refinement) return family::word;
  if (t == type::issue) return family::issue;
  if (is_any_block(t)) return family::block;
  if (is_any_string(t)) return family::text;
  switch (t) {
    case type::binary: return family::binary;
    case type::vector: return family::vector;
    case type::map: return family::map;
    case type::bitset: return family::bitset;
    case type::image: return family::image;
    case type::context: return family::context;
    case type::object: return family::object;
    case type::function: return family::function;
    case type::native:
    case type::action: return family::native;
    case type::op: return family::op;
    case type::error: return family::error;
    case type::routine:
    case type::triple:
    case type::handle:
    case type::port:
    case type::event: return family::refused;
    default: return family::scalar;
  }
}

// Where a word record that carries its owner inline wants the owner's context written.
struct patch {
  node_t block = 0;
  uint32_t index = 0;
};

// A record's head as its layout gives it: the compact layout's prefixes and header byte, the
// plain layout's header word.
struct record {
  uint32_t type;
  uint32_t at;  // position of the header
  family f;
  uint32_t header;  // plain: the header word
  bool variant;     // compact: the header byte's variant flag
  bool reference;
  bool new_line;
  bool binding;  // compact: a set record of boot data
};

// A context record's flags.
struct context_flags {
  uint32_t kind;
  bool on_stack;
  bool values;
};

/*
 * The walk both layouts share. `Layout` reads what the two encode differently: the commonest
 * record straight (`quick`, false when the next is another), a record's head (`open`, false
 * when it placed a whole record itself), numbers, counts (`count_bytes` each at the least),
 * symbols, a series' head, unit and contents, words, scalars, a context's flags and the owner
 * record a word carries inline. The walk reads the rest in the same order for both and places
 * the values: values that own series are placed in their block before what they hold is read,
 * so that paths can reach them.
 */
template <class Layout>
class record_reader {
 public:
  explicit record_reader(decoder& d) : d_(d), in_(d.in) {}

  // One record appended to `target`. `required` (when not 0) is the only datatype the record
  // may have (a function's spec and body).
  void read(node_t target, uint32_t required = 0) {
    if (!required && self().quick(target)) return;
    record r;
    if (!self().open(target, required, r)) return;
    d_.enter();
    switch (r.f) {
      case family::word:
        self().word(target, r);
        break;
      case family::issue:
        put(target, word::make_unbound(type::issue, self().symbol()), r.new_line);
        break;
      case family::block:
      case family::map:
      case family::text:
      case family::binary:
      case family::vector:
      case family::bitset:
      case family::image:
        series(target, r);
        break;
      case family::context:
        self().context_record(target, r);
        break;
      case family::object:
        object(target, r);
        break;
      case family::function:
        function(target, r);
        break;
      case family::native:
        put_native(target, r.type, self().number(), r.new_line, r.at);
        break;
      case family::op:
        put_op(target, self().wrapped_type(r), r.new_line, r.at);
        break;
      case family::error:
        put_error(target, self().number(), r.new_line, r.at);
        break;
      case family::refused:
        refuse(r.type);
      case family::scalar:
        self().scalar(target, r);
    }
    d_.leave();
  }

 protected:
  decoder& d_;
  cursor& in_;

  Layout& self() { return static_cast<Layout&>(*this); }

  // Series: the head (not for maps and bitsets), then a path to a series read before, or the
  // contents.
  [[gnu::noinline]] void series(node_t target, const record& r) {
    uint32_t h = r.f == family::bitset || r.f == family::map ? 0 : self().series_head(r);
    uint32_t unit = self().unit(r);
    if (r.reference) {
      put_series_reference(target, r.type, h, r.new_line, r.at);
      return;
    }
    self().contents(target, r, h, unit);
  }

  // A context record: its flags, the words; the values are read once the owner is placed, so
  // that words inside them can name it by path.
  node_t context_head(const record& r, bool& with_values, uint32_t& count) {
    uint32_t at = in_.pos;
    context_flags flags = self().context_header(at);
    uint32_t n = in_.checked_count(self().count(), Layout::count_bytes);
    std::vector<uint32_t> symbols(n);
    for (uint32_t k = 0; k < n; ++k) symbols[k] = self().symbol();
    node_t ctx = new_context(symbols.data(), n, flags.kind, flags.on_stack);
    if (!ctx) in_.invalid_at(r.at);
    with_values = flags.values && !flags.on_stack;
    count = n;
    return ctx;
  }

  // object!: the class id, when hooked the on-change node's two numbers, a context.
  [[gnu::noinline]] void object(node_t target, const record& r, patch p = {}) {
    if (r.reference) {
      put_owner(target, type::object, r.new_line, r.at);
      return;
    }
    auto class_id = static_cast<uint32_t>(self().integer());
    bool hooked = self().hooked(r);
    if (hooked) {  // the on-change node's numbers: made anew from the handlers
      self().integer();
      self().integer();
    }
    bool with_values;
    uint32_t n;
    node_t ctx = context_head(r, with_values, n);
    put_object(target, ctx, class_id, hooked, p, r.new_line, with_values, n, r.at);
  }

  // function!: the spec and body sizes, the context, then the spec and body block! records.
  [[gnu::noinline]] void function(node_t target, const record& r, patch p = {}) {
    if (r.reference) {
      put_owner(target, type::function, r.new_line, r.at);
      return;
    }
    in_.checked_count(self().count(), Layout::count_bytes);
    in_.checked_count(self().count(), Layout::count_bytes);
    bool with_values;
    uint32_t n;
    node_t ctx = context_head(r, with_values, n);
    put_function(target, ctx, p, r.new_line, r.at);
  }

  // A word bound by path: the owner of the context of the value at the path.
  void bind_by_path(cell& c, const record& r, int32_t index, uint32_t index_at) {
    d_.read_path();
    cell owner = d_.resolve(r.at);
    node_t ctx = context_of(&owner);
    if (!ctx || !bind_to(&c, ctx, index)) in_.invalid_at(index_at);
  }

  // The first word met of a context carries its owner inline (an object or function record
  // without prefixes): the word is placed, the owner read after it and dropped once the word
  // is bound.
  [[gnu::noinline]] void put_with_owner(node_t target, cell c, bool new_line, int32_t index, uint32_t index_at) {
    uint32_t at = put(target, c, new_line);
    uint32_t owner_at = in_.pos;
    record o{};
    uint32_t t = self().owner_head(o);
    if (t == type::object)
      object(target, o, {target, at});
    else if (t == type::function)
      function(target, o, {target, at});
    else
      in_.invalid_at(owner_at);
    cut_block(target, at + 1);
    cell* w = slot(target, at);
    if (!bind_to(w, word::context_of(w), index)) in_.invalid_at(index_at);
  }

  // n records appended to `target`, one by one.
  void records(node_t target, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) self().read(target);
  }

  uint32_t put(node_t target, cell c, bool new_line) {
    if (new_line) c.header |= new_line_flag;
    cell* at = memory::append_cell(target);
    *at = c;
    return static_cast<uint32_t>(at - memory::buffer_of(target)->cells());
  }

  [[noreturn]] void refuse(uint32_t t) {
    cell dt = datatype_type::make(t);
    fire(err::access_no_codec, &dt);
  }

  // A series value over the series of the value at the path just read (which must own one
  // of that family), with its own type and head.
  void put_series_reference(node_t target, uint32_t t, uint32_t head, bool new_line,
                            uint32_t at) {
    d_.read_path();
    cell found = d_.resolve(at);
    uint32_t ft = type_of(&found);
    bool fits = false;
    switch (family_of(t)) {
      case family::block:
        fits = t == type::hash ? ft == type::hash
                               : is_any_block(ft) || ft == type::native || ft == type::action;
        break;
      case family::text: fits = is_any_string(ft); break;
      default: fits = ft == t;
    }
    if (!fits) in_.invalid_at(at);
    // A hash! or map! shares its table, a vector! its element type, an image! its size.
    uint32_t extra = t == type::hash || t == type::map || t == type::vector || t == type::image
                         ? series::extra_of(&found)
                         : 0;
    put(target, series::make(t, series::node_of(&found), head, extra), new_line);
  }

  // An object! or function! by reference: the owner of the context of the value at the path.
  void put_owner(node_t target, uint32_t t, bool new_line, uint32_t at) {
    d_.read_path();
    cell found = d_.resolve(at);
    node_t ctx = context_of(&found);
    if (!ctx) in_.invalid_at(at);
    cell owner = *context::owner_cell(ctx);
    if (type_of(&owner) != t) in_.invalid_at(at);
    if (function_in_making(&owner)) d_.early_functions = true;
    owner.header = (owner.header & ~new_line_flag) | (new_line ? new_line_flag : 0);
    put(target, owner, false);
  }

  // n records of the block family, into a new block placed first.
  void put_block(node_t target, uint32_t t, uint32_t head, uint32_t n, bool new_line) {
    cell c;
    block::init_cell(&c, n, t);
    series::set_index(&c, head);
    uint32_t at = put(target, c, new_line);
    node_t node = series::node_of(&c);
    d_.reading.push_back(node);
    self().records(node, n);
    d_.reading.pop_back();
    if (t == type::hash) {
      node_t table = hashtable::create(n < 1 ? 1 : n, node, hashtable::hash_block, 1);
      block::set_table(slot(target, at), table);
    }
  }

  // map!: n cells, keys and values alternating. The map is made (empty) and placed first and
  // the cells are read straight into its entry block, so that a reference inside the map to the
  // map itself (a cyclic map, which the writers produce) finds a map! with its table; the keys
  // are then checked and indexed in place.
  void put_map(node_t target, uint32_t n, bool new_line, uint32_t at) {
    if (n % 2) in_.invalid_at(at);
    cell m = unset_type::make();
    map::init_cell(&m, nullptr, n);
    if (new_line) m.header |= new_line_flag;
    put(target, m, false);
    node_t entries = map::entries_of(&m);
    for (uint32_t k = 0; k < n; ++k) self().read(entries);
    for (uint32_t k = 0; k < n; k += 2) {
      const cell* key = memory::buffer_of(entries)->cells() + k;
      if (!map::key_type_q(type_of(key))) in_.invalid_at(at);
    }
    // A map's cells carry no new-line marks (as making one from a block clears them).
    for (uint32_t k = 0; k < n; ++k) slot(entries, k)->header &= ~new_line_flag;
    hashtable::index_values(map::table_of(&m), 0, 2);  // normalises the keys, merges duplicates
  }

  // n elements of a vector!: integer! or char! of 1, 2 or 4 bytes, float! of 4 or 8, percent!
  // of 8.
  void put_vector(node_t target, uint32_t element, uint32_t width, uint32_t head,
                  const uint8_t* p, uint32_t n, bool new_line, uint32_t at) {
    bool fits = element == type::integer || element == type::char_ ? width <= 4
                : element == type::float_                         ? width >= 4
                                                                  : element == type::percent &&
                                                                        width == 8;
    if (!fits) in_.invalid_at(at);
    cell c;
    vector::alloc(&c, n, element, width);
    series::set_index(&c, head);
    series_buffer* s = memory::buffer_of(series::node_of(&c));
    if (n) std::memcpy(s->head_rw(), p, uint64_t(n) * width);
    s->tail = s->offset + n * width;
    put(target, c, new_line);
  }

  // n units of `unit` bytes (little-endian) of a string-family or binary! value.
  void put_text(node_t target, uint32_t t, uint32_t head, const uint8_t* p, uint32_t n,
                uint32_t unit, bool new_line, uint32_t at) {
    cell c;
    if (t == type::binary)
      c = series::make(type::binary, memory::alloc_bytes(n));
    else
      string::init_cell_with_unit(&c, n, unit, t);
    series::set_index(&c, head);
    series_buffer* s = memory::buffer_of(series::node_of(&c));
    if (unit == 1 && n) {  // (no byte is out of range)
      std::memcpy(s->head_rw(), p, n);
    } else {
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t ch = string::get_char(p + k * unit, unit);
        if (ch > 0x10FFFF) in_.invalid_at(at);
        string::put_char(s->head_rw() + k * unit, unit, ch);
      }
    }
    s->tail = s->offset + n * unit;
    put(target, c, new_line);
  }

  // An image of width x height pixels, 4 bytes each as the image stores them.
  void put_image(node_t target, uint32_t head, uint32_t width, uint32_t height,
                 const uint8_t* p, bool new_line, uint32_t at) {
    if (!image_record::size_allowed(width, height)) in_.invalid_at(at);
    cell c;
    image::init_cell(&c, image_record::new_record(width, height), width, height);
    series::set_index(&c, head);
    if (width && height)
      std::memcpy(image_record::pixels(series::node_of(&c)), p, size_t(width) * height * 4);
    put(target, c, new_line);
  }

  void put_bitset(node_t target, const uint8_t* p, uint32_t n, bool complement, bool new_line) {
    cell c;
    bitset_type::make_empty(&c, n, 0, complement);
    if (n) std::memcpy(memory::buffer_of(bitset_type::node_of(&c))->head_rw(), p, n);
    put(target, c, new_line);
  }

  // The values of a context, in word order, into its values block.
  void context_values(node_t ctx, uint32_t count) {
    node_t values = context::values_node(ctx);
    cut_block(values, 0);
    for (uint32_t k = 0; k < count; ++k) self().read(values);
    if (block_length(values) != count) in_.invalid();
  }

  // An object! over a new context, placed before its values are read. An object that had an
  // on-change node gets it made anew from its handlers once its values are there (the numbers
  // the data gives for it are not trusted). Only a function's context keeps its values on the
  // stack: an object's must hold them.
  void put_object(node_t target, node_t ctx, uint32_t class_id, bool hooked, patch p,
                  bool new_line, bool with_values, uint32_t count, uint32_t record_at) {
    if (context::on_stack(ctx)) in_.invalid_at(record_at);
    cell c = object::make(ctx, class_id);
    *context::owner_cell_rw(ctx) = c;
    if (p.block) word::set_context(slot(p.block, p.index), ctx);
    uint32_t at = put(target, c, new_line);
    if (with_values) context_values(ctx, count);
    if (hooked) {
      cell o = *slot(target, at);
      object::init_on_set(&o);
      *slot(target, at) = o;
    }
  }

  // A function! over its context: placed first with an empty spec, then the spec and body
  // records are read after it and taken in.
  void put_function(node_t target, node_t ctx, patch p, bool new_line, uint32_t at) {
    if (!context::on_stack(ctx)) in_.invalid_at(at);
    cell placeholder = function::make_cell(ctx, 0, 0);
    *context::owner_cell_rw(ctx) = placeholder;
    if (p.block) word::set_context(slot(p.block, p.index), ctx);
    uint32_t f_at = put(target, placeholder, false);
    d_.making.push_back({ctx, target, f_at});
    self().read(target, type::block);
    // Made once its spec is there, so that what its body holds may refer to it; the body is
    // taken in after.
    node_t spec = series::node_of(slot(target, f_at + 1));
    cell f;
    cell no_body = unset_type::make();
    if (d_.is_reading(spec)) {  // (a reference to a spec whose words are not all read yet)
      build_function(&f, ctx, spec, &no_body);
      d_.unchecked.push_back({ctx, spec, at});
    } else if (!make_function(&f, ctx, spec, &no_body)) {
      in_.invalid_at(at);
    }
    if (new_line) f.header |= new_line_flag;
    *slot(target, f_at) = f;
    self().read(target, type::block);
    d_.making.pop_back();
    take_body(&f, slot(target, f_at + 2));
    cut_block(target, f_at + 1);
  }

  // native! and action!: from outside, the runtime's own value of the entry; boot data makes
  // it with its spec, which stays after it.
  void put_native(node_t target, uint32_t t, uint32_t index, bool new_line, uint32_t at) {
    uint32_t n_at = append_slot(target);
    self().read(target, type::block);
    cell spec = *slot(target, n_at + 1);
    cell f;
    if (!make_native(&f, t, index, d_.codec ? nullptr : &spec)) in_.invalid_at(at);
    if (new_line) f.header |= new_line_flag;
    *slot(target, n_at) = f;
    if (d_.codec) cut_block(target, n_at + 1);
  }

  // op!: the wrapped value's record (of type `from` when that is not 0), retyped.
  void put_op(node_t target, uint32_t from, bool new_line, uint32_t at) {
    uint32_t w_at = block_length(target);
    self().read(target, from);
    cell* w = slot(target, w_at);
    uint32_t t = type_of(w);
    if (t != type::native && t != type::action && t != type::function) in_.invalid_at(at);
    cell wrapped = *w;
    wrapped.header &= ~new_line_flag;
    cell op;
    if (function_in_making(&wrapped)) {  // (no spec yet: made with the function, at the end)
      op = wrapped;
      op.header = (op.header & ~0x00FF00FFu) | type::op | (type::function << 16);
      d_.early_functions = true;
    } else if (t == type::function && d_.is_reading(function::spec_of(&wrapped))) {
      build_op(&op, &wrapped);  // (checked once its spec is whole)
      d_.unchecked_ops.push_back({wrapped, at});
    } else if (!make_op(&op, &wrapped)) {
      in_.invalid_at(at);
    }
    if (new_line) op.header |= new_line_flag;
    *slot(target, w_at) = op;
  }

  // error!: made from its catalogue code; then arg1, arg2, arg3, near, where and stack.
  void put_error(node_t target, uint32_t code, bool new_line, uint32_t at) {
    cell e;
    if (!error_of_code(code, &e)) in_.invalid_at(at);
    if (new_line) e.header |= new_line_flag;
    uint32_t e_at = put(target, e, false);
    d_.errors.push_back({object::context_of(&e), target, e_at, 0});
    for (uint32_t k = 0; k < 6; ++k) {
      d_.errors.back().field = k;
      self().read(target);
      cell v = *slot(target, e_at + 1);
      cut_block(target, e_at + 1);
      *error::field_rw(slot(target, e_at), error::field::arg1 + k) = v;
    }
    d_.errors.pop_back();
  }

  // A set record of boot data: the word at `word_at` is set to the value read after it, and
  // both cells are dropped.
  void set_record(node_t target, uint32_t word_at) {
    self().read(target);
    cell w = *slot(target, word_at);
    cell v = *slot(target, word_at + 1);
    context::set_value(&w, &v, false);
    cut_block(target, word_at);
  }
};


// ---------------------------------------------------------------------------------------------
// The compact layout: prefixes and a header byte, varint numbers.

class compact_reader : public record_reader<compact_reader> {
  friend class record_reader<compact_reader>;

 public:
  using record_reader::record_reader;

 private:
  static constexpr uint32_t count_bytes = 1;

  // The commonest record, a word bound to the global context (after a new-line marker or
  // none), read straight; false when the next record is another one.
  bool global_word(node_t target) {
    uint32_t p = in_.pos;
    bool new_line = p < in_.end && in_.data[p] == compact::new_line;
    if (new_line) ++p;
    if (p >= in_.end || in_.data[p] < type::word || in_.data[p] > type::refinement) return false;
    uint8_t lead = in_.data[p];
    in_.pos = p + 1;
    d_.enter();
    uint32_t name_at = in_.pos;
    uint32_t name = in_.read_varint();
    cell c{lead, 0, d_.symbol_at(name, name_at), 0};
    d_.bind_global_entry(&c, name);
    put(target, c, new_line);
    d_.leave();
    return true;
  }

  // The prefixes and the header byte; the one-byte records are placed here.
  bool quick(node_t target) { return global_word(target); }

  /*
   * A block's n records. What the library's images are mostly made of is read here straight:
   * words of the global context whose name and slot earlier records made known, small
   * integers, and blocks without a head; any other record (and any of these that needs a
   * check or a first lookup) goes through `read`, which places it as before.
   */
  void records(node_t target, uint32_t n) {
    const uint8_t* data = in_.data;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t p = in_.pos;
      const uint32_t end = in_.end;
      if (p >= end) {
        self().read(target);
        continue;
      }
      uint32_t line = 0;
      uint8_t lead = data[p];
      if (lead == compact::new_line && p + 1 < end) {
        lead = data[++p];
        line = new_line_flag;
      }
      if (lead >= type::word && lead < type::refinement) {  // word! set-word! lit-word! get-word!
        uint32_t q = p + 1, name;
        if (q < end && data[q] < 0x80) {
          name = data[q++];
        } else if (q + 1 < end && data[q + 1] < 0x80) {
          name = (data[q] & 0x7Fu) | uint32_t(data[q + 1]) << 7;
          q += 2;
        } else {
          self().read(target);
          continue;
        }
        uint32_t sym = name < d_.mapped.size() ? d_.mapped[name] : 0;
        uint32_t global = name < d_.globals.size() ? d_.globals[name] : 0;
        if (!sym || !global || d_.depth >= 2 * max_depth) {
          self().read(target);
          continue;
        }
        in_.pos = q;
        *memory::append_cell(target) = cell{lead | line, context::global, sym, global - 1};
      } else if (lead >= compact::small_integer && lead < compact::new_line) {
        in_.pos = p + 1;
        cell c = integer_type::make(lead - compact::small_integer);
        c.header |= line;
        *memory::append_cell(target) = c;
      } else if (is_any_block(lead) && d_.depth < 2 * max_depth) {
        in_.pos = p + 1;
        uint32_t count = in_.checked_count(in_.read_varint(), 1);
        d_.enter();
        put_block(target, lead, 0, count, line != 0);
        d_.leave();
      } else {
        self().read(target);
      }
    }
  }

  bool open(node_t target, uint32_t required, record& r) {
    bool new_line = false, reference = false, binding = false;
    for (;;) {
      uint8_t b = in_.peek_byte();
      if (b == compact::new_line)
        new_line = true;
      else if (b == compact::reference)
        reference = true;
      else if (b == compact::binding)
        binding = true;
      else
        break;
      in_.pos++;
    }
    uint32_t at = in_.pos;
    uint8_t lead = in_.read_byte();
    if (lead >= compact::small_integer) {
      if (reference || binding || required) in_.invalid_at(at);
      whole(target, lead, new_line, at);
      return false;
    }
    r.type = lead & 0x3F;
    r.at = at;
    r.header = 0;
    r.variant = (lead & compact::variant) != 0;
    r.reference = reference;
    r.new_line = new_line;
    r.binding = binding;
    if (r.type == compact::long_id) r.type = in_.read_varint();
    if (r.type == 0 || r.type > type::max_id) in_.invalid_at(at);
    if (required && r.type != required) in_.invalid_at(at);
    if (binding && (d_.codec || target != d_.root || r.type < type::word || r.type > type::issue))
      in_.invalid_at(at);
    family f = r.f = family_of(r.type);
    bool refers = f == family::word || f == family::block || f == family::map || f == family::text ||
                  f == family::binary || f == family::vector || f == family::bitset ||
                  f == family::image || f == family::object || f == family::function;
    if (r.reference && !refers) in_.invalid_at(at);
    return true;
  }

  uint32_t number() { return in_.read_varint(); }
  uint32_t count() { return in_.read_varint(); }
  int32_t integer() { return in_.read_zigzag(); }
  uint32_t symbol() {
    uint32_t at = in_.pos;
    return d_.symbol_at(in_.read_varint(), at);
  }
  // A series' head follows when the variant flag is set.
  uint32_t series_head(const record& r) {
    if (!r.variant) return 0;
    uint32_t at = in_.pos;
    uint32_t h = in_.read_varint();
    if (h > 0x7FFFFFFF) in_.invalid_at(at);
    return h;
  }
  // Units are given with the contents.
  uint32_t unit(const record&) { return 1; }
  bool hooked(const record& r) { return r.variant; }
  uint32_t wrapped_type(const record&) { return 0; }
  double read_double() {
    uint32_t w[2];
    w[0] = in_.read_int32();
    w[1] = in_.read_int32();
    double v;
    std::memcpy(&v, w, sizeof v);
    return v;
  }

  void whole(node_t target, uint8_t lead, bool new_line, uint32_t at);
  void scalar(node_t target, const record& r);
  void word(node_t target, const record& r);
  void contents(node_t target, const record& r, uint32_t h, uint32_t unit);
  void context_record(node_t target, const record& r);
  context_flags context_header(uint32_t at);
  uint32_t owner_head(record& o);
};

// The one-byte records: small integers, true and false; and the copy of a value at a path.
void compact_reader::whole(node_t target, uint8_t lead, bool new_line, uint32_t at) {
  cell c = unset_type::make();
  if (lead < compact::new_line) {
    c = integer_type::make(lead - compact::small_integer);
  } else if (lead == compact::logic_true || lead == compact::logic_false) {
    c = logic_type::make(lead == compact::logic_true);
  } else if (lead == compact::copy_at_path) {
    d_.read_path();
    c = d_.resolve(at);
    if (function_in_making(&c)) d_.early_functions = true;
  } else {
    in_.invalid_at(at);
  }
  put(target, c, new_line);
}

void compact_reader::scalar(node_t target, const record& r) {
  cell c{r.type, 0, 0, 0};
  switch (r.type) {
    case type::datatype_: {
      uint32_t at = in_.pos;
      uint32_t id = in_.read_varint();
      if (!known_datatype(id)) in_.invalid_at(at);
      c = datatype_type::make(id);
      break;
    }
    case type::unset:
    case type::none:
      break;
    case type::char_: {
      uint32_t at = in_.pos;
      uint32_t code = in_.read_varint();
      if (code > 0x10FFFF) in_.invalid_at(at);
      c = char_type::make(code);
      break;
    }
    case type::integer:
      c = integer_type::make(static_cast<int32_t>(in_.read_zigzag()));
      break;
    case type::float_:
    case type::percent:
    case type::time:
      if (r.variant) {
        double n = in_.read_zigzag();
        put_double(&c, r.type == type::percent ? n / 100.0 : n);
      } else {
        put_double(&c, read_double());
      }
      break;
    case type::date: {
      uint32_t word = in_.read_int32();
      bool timed = (word & 0x10000) != 0;
      double t = timed ? read_double() : 0.0;
      if (timed != r.variant || !valid_date(word, t)) in_.invalid_at(r.at);
      c = date_type::make(word, t);
      break;
    }
    case type::typeset: {
      uint32_t at = in_.pos;
      uint8_t n = in_.read_byte();
      if (n > 12) in_.invalid_at(at);
      std::memcpy(typeset::map_bytes(&c), in_.take(n), n);
      break;
    }
    case type::tuple: {
      uint32_t n = 3;
      if (r.variant) {
        uint32_t at = in_.pos;
        n = in_.read_byte();
        if (n < 3 || n > 12) in_.invalid_at(at);
      }
      std::memcpy(tuple_type::bytes(&c), in_.take(n), n);
      c.header |= n << tuple_type::length_shift;
      break;
    }
    case type::money:
      std::memcpy(money_type::bytes(&c), in_.take(12), 12);
      if (!valid_money(&c)) in_.invalid_at(r.at);
      if (r.variant) c.header |= money_type::sign_flag;
      break;
    case type::pair: {
      auto x = static_cast<int32_t>(in_.read_zigzag());
      auto y = static_cast<int32_t>(in_.read_zigzag());
      c = pair_type::make(x, y);
      break;
    }
    case type::point2d:
    case type::point3d:
      for (uint32_t i = 0; i < point::dims(&c); ++i)
        point::set_coord_bits(&c, i, in_.read_int32());
      break;
    default:  // symbol!, series!, logic! headers and ids no datatype has
      in_.invalid_at(r.at);
  }
  put(target, c, r.new_line);
}


/*
 * Words. Unbound ones (variant clear) are bound to the global context. Bound ones carry their
 * index, then in codec mode a path to a value of their context or their owner inline, in boot
 * mode the literal number of a value of their context.
 */
void compact_reader::word(node_t target, const record& r) {
  uint32_t name_at = in_.pos;
  uint32_t name = in_.read_varint();
  cell c{r.type, 0, d_.symbol_at(name, name_at), 0};
  uint32_t index_at = in_.pos;
  if (!r.variant) {
    d_.bind_global_entry(&c, name);
  } else if (!d_.codec) {
    uint32_t literal = in_.read_varint();
    index_at = in_.pos;
    int32_t index = in_.read_zigzag();
    uint32_t n = block_length(d_.root) - d_.root_base;
    node_t ctx = literal < n ? context_of(slot(d_.root, d_.root_base + literal)) : 0;
    if (!ctx) in_.invalid_at(index_at);
    if (index == -1) index = context::find_symbol(ctx, word::symbol_of(&c), true);
    if (index < 0 || !bind_to(&c, ctx, index)) in_.invalid_at(index_at);
  } else {
    int32_t index = in_.read_zigzag();
    if (!r.reference) {
      put_with_owner(target, c, r.new_line, index, index_at);
      return;
    }
    bind_by_path(c, r, index, index_at);
  }
  uint32_t at = put(target, c, r.new_line);
  if (r.binding) set_record(target, at);
}

void compact_reader::contents(node_t target, const record& r, uint32_t h, uint32_t) {
  family f = r.f;
  uint32_t at = in_.pos;
  if (f == family::image) {  // the width and the height, then the pixels
    uint32_t width = in_.read_varint(), height = in_.read_varint();
    if (width > 65535 || height > 65535) in_.invalid_at(at);
    uint32_t n = in_.checked_count(width * height, 4);
    put_image(target, h, width, height, in_.take(n * 4), r.new_line, at);
    return;
  }
  if (f == family::vector) {
    // The element type and the width code (0-3: 1, 2, 4, 8 bytes) in one byte, the count.
    uint8_t b = in_.read_byte();
    uint32_t width = 1u << (b & 3);
    uint32_t n = in_.checked_count(in_.read_varint(), width);
    put_vector(target, b >> 2, width, h, in_.take(n * width), n, r.new_line, at);
    return;
  }
  uint32_t v = in_.read_varint();
  if (f == family::block) {
    put_block(target, r.type, h, in_.checked_count(v, 1), r.new_line);
  } else if (f == family::map) {
    put_map(target, in_.checked_count(v, 1), r.new_line, at);
  } else if (f == family::text) {
    // The length and the unit code in one varint: 0 one byte, 1 two, 2 four per character.
    if ((v & 3) == 3) in_.invalid_at(at);
    uint32_t unit = 1u << (v & 3);
    uint32_t n = in_.checked_count(v >> 2, unit);
    put_text(target, r.type, h, in_.take(n * unit), n, unit, r.new_line, at);
  } else if (f == family::binary) {
    uint32_t n = in_.checked_count(v, 1);
    put_text(target, r.type, h, in_.take(n), n, 1, r.new_line, at);
  } else {
    uint32_t n = in_.checked_count(v, 1);
    put_bitset(target, in_.take(n), n, r.variant, r.new_line);
  }
}

// A context alone: an object! over it that has no class.
void compact_reader::context_record(node_t target, const record& r) {
  in_.pos = r.at;  // the context head reads its header byte itself
  bool with_values;
  uint32_t n;
  node_t ctx = context_head(r, with_values, n);
  put_object(target, ctx, 0xFFFFFFFF, false, {}, r.new_line, with_values, n, r.at);
}

// A header byte of type 14, then a flags byte: bits 0-1 the kind, bit 2 values on the stack,
// bit 3 self word, bit 4 the values follow.
context_flags compact_reader::context_header(uint32_t at) {
  uint8_t lead = in_.read_byte();
  if (lead != type::context) in_.invalid_at(at);
  uint8_t flags = in_.read_byte();
  return {uint32_t(flags & 3), (flags & 4) != 0, (flags & 16) != 0};
}

// An owner inline: an object record, or a function record without the variant flag.
uint32_t compact_reader::owner_head(record& o) {
  o.at = in_.pos;
  uint8_t lead = in_.read_byte();
  o.type = lead & 0x3F;
  o.variant = (lead & compact::variant) != 0;
  if (lead & compact::small_integer) return 0;
  if (o.type == type::object) return type::object;
  if (o.type == type::function && !o.variant) return type::function;
  return 0;
}

}  // namespace

void read_compact_records(decoder& d) {
  compact_reader reader(d);
  while (!d.in.at_end()) reader.read(d.root);
}

// ---------------------------------------------------------------------------------------------
// The plain layout: records of 32-bit words.

namespace {

class plain_reader : public record_reader<plain_reader> {
  friend class record_reader<plain_reader>;

 public:
  using record_reader::record_reader;

 private:
  static constexpr uint32_t count_bytes = 4;

  uint32_t field() { return in_.read_int32(); }
  // A double written high half first.
  double double_high_low() {
    uint32_t w[2];
    w[1] = field();
    w[0] = field();
    double d;
    std::memcpy(&d, w, sizeof d);
    return d;
  }

  // No record is read straight.
  bool quick(node_t) { return false; }

  // The header word, after any padding words; the copy of a value at a path is placed here.
  bool open(node_t target, uint32_t required, record& r) {
    uint32_t h = 0;
    uint32_t at = in_.pos;
    while (h == 0) {
      at = in_.pos;
      h = field();
    }
    r.type = h & 0xFF;
    r.at = at;
    r.header = h;
    r.variant = false;
    r.reference = (h & plain::reference) != 0;
    r.new_line = (h & plain::new_line) != 0;
    r.binding = false;
    if (required && r.type != required) in_.invalid_at(at);
    if (r.type == plain::copy_at_path) {
      d_.read_path();
      cell c = d_.resolve(at);
      if (function_in_making(&c)) d_.early_functions = true;
      put(target, c, r.new_line);
      return false;
    }
    r.f = family_of(r.type);
    return true;
  }

  uint32_t number() { return field(); }
  uint32_t count() { return field(); }
  int32_t integer() { return static_cast<int32_t>(field()); }
  uint32_t symbol() {
    uint32_t at = in_.pos;
    return d_.symbol_at(field(), at);
  }
  uint32_t series_head(const record&) {
    uint32_t at = in_.pos;
    uint32_t h = field();
    if (h > 0x7FFFFFFF) in_.invalid_at(at);
    return h;
  }
  // Text, binary! and vector! carry their unit size in header bits 8-15.
  uint32_t unit(const record& r) {
    uint32_t unit = 1;
    if (r.f == family::vector) {
      unit = (r.header >> 8) & 0xFF;
      if (unit != 1 && unit != 2 && unit != 4 && unit != 8) in_.invalid_at(r.at);
    } else if (r.f == family::text || r.f == family::binary) {
      unit = (r.header >> 8) & 0xFF;
      bool binary = r.type == type::binary;
      if (binary ? unit != 1 : unit != 1 && unit != 2 && unit != 4) in_.invalid_at(r.at);
    }
    return unit;
  }
  bool hooked(const record& r) { return (r.header & plain::on_change) != 0; }
  // op!: bits 16-23 name the type of the wrapped value, whose own record follows.
  uint32_t wrapped_type(const record& r) {
    uint32_t from = (r.header >> 16) & 0xFF;
    if (from != type::native && from != type::action && from != type::function) in_.invalid_at(r.at);
    return from;
  }
  // A context record stands only inside an object or a function.
  void context_record(node_t, const record& r) { in_.invalid_at(r.at); }
  // `n` bytes of data and their padding to a multiple of 4.
  const uint8_t* padded(uint32_t n) {
    const uint8_t* p = in_.take(n);
    in_.take((4 - n % 4) % 4);
    return p;
  }

  void scalar(node_t target, const record& r);
  void word(node_t target, const record& r);
  void boot_word(node_t target, const record& r, cell c);
  void contents(node_t target, const record& r, uint32_t h, uint32_t unit);
  context_flags context_header(uint32_t at);
  uint32_t owner_head(record& o);
};

void plain_reader::scalar(node_t target, const record& r) {
  cell c{r.type, 0, 0, 0};
  switch (r.type) {
    case type::datatype_: {
      uint32_t id = field();
      if (!known_datatype(id)) in_.invalid_at(r.at);
      c = datatype_type::make(id);
      break;
    }
    case type::logic:
      c = logic_type::make(field() != 0);
      break;
    case type::unset:
    case type::none:
      break;
    case type::char_: {
      uint32_t code = field();
      if (code > 0x10FFFF) in_.invalid_at(r.at);
      c = char_type::make(code);
      break;
    }
    case type::integer:
      c = integer_type::make(static_cast<int32_t>(field()));
      break;
    case type::float_:
    case type::percent:
    case type::time:
      put_double(&c, double_high_low());
      break;
    case type::pair: {
      auto x = static_cast<int32_t>(field());
      auto y = static_cast<int32_t>(field());
      c = pair_type::make(x, y);
      break;
    }
    case type::point2d:
    case type::point3d:
      for (uint32_t i = 0; i < point::dims(&c); ++i) point::set_coord_bits(&c, i, field());
      break;
    case type::typeset:
    case type::tuple:
    case type::money: {
      uint32_t w[3] = {field(), field(), field()};  // in order: braces sequence them
      uint8_t* bytes = r.type == type::typeset ? typeset::map_bytes(&c)
                       : r.type == type::tuple ? tuple_type::bytes(&c)
                                               : money_type::bytes(&c);
      std::memcpy(bytes, w, sizeof w);
      if (r.type == type::tuple) {
        uint32_t n = (r.header >> 8) & 0xFF;
        if (n < 3 || n > 12) in_.invalid_at(r.at);
        c.header |= n << tuple_type::length_shift;
      } else if (r.type == type::money) {
        if (!valid_money(&c)) in_.invalid_at(r.at);
        if (r.header & plain::money_negative) c.header |= money_type::sign_flag;
      }
      break;
    }
    case type::date: {
      uint32_t word = field();
      double t = double_high_low();
      if (!valid_date(word, t)) in_.invalid_at(r.at);
      c = date_type::make(word, t);
      break;
    }
    default:  // symbol!, series!, context! alone and ids no datatype has
      in_.invalid_at(r.at);
  }
  put(target, c, r.new_line);
}


/*
 * Words: the symbol and the index. From the encoder, bit 25 marks the global context; else a
 * path or the owner's record follows.
 */
void plain_reader::word(node_t target, const record& r) {
  cell c{r.type, 0, symbol(), 0};
  if (!d_.codec) {
    boot_word(target, r, c);
    return;
  }
  uint32_t at = in_.pos;
  auto index = static_cast<int32_t>(field());
  if (r.header & plain::global_word) {
    bind_global(&c);
  } else if (r.reference) {
    bind_by_path(c, r, index, at);
  } else {
    put_with_owner(target, c, r.new_line, index, at);
    return;
  }
  put(target, c, r.new_line);
}

// In boot data the context is a literal number (-1 the global context) and the index -1 means
// a lookup; bit 25 makes a set record.
void plain_reader::boot_word(node_t target, const record& r, cell c) {
  uint32_t at = in_.pos;
  auto literal = static_cast<int32_t>(field());
  auto index = static_cast<int32_t>(field());
  node_t ctx = context::global;
  if (literal != -1) {
    uint32_t n = block_length(d_.root) - d_.root_base;
    ctx = literal >= 0 && uint32_t(literal) < n
              ? context_of(slot(d_.root, d_.root_base + uint32_t(literal)))
              : 0;
  }
  if (!ctx) in_.invalid_at(at);
  if (ctx == context::global && index == -1) {
    bind_global(&c);
  } else {
    if (index == -1) index = context::find_symbol(ctx, word::symbol_of(&c), true);
    if (index < 0 || !bind_to(&c, ctx, index)) in_.invalid_at(at);
  }
  uint32_t w = put(target, c, r.new_line);
  if (!(r.header & plain::global_word)) return;
  if (target != d_.root) in_.invalid_at(r.at);
  set_record(target, w);
}

// Series contents: the count, then the items; text and binary! are padded to 4 bytes, as are
// a bitset's bytes and a vector's elements.
void plain_reader::contents(node_t target, const record& r, uint32_t h, uint32_t unit) {
  family f = r.f;
  uint32_t at = in_.pos;
  uint32_t n = field();
  if (f == family::image) {  // the size (height << 16 | width), then the pixels
    uint32_t width = n & 0xFFFF, height = n >> 16;
    uint32_t count = in_.checked_count(width * height, 4);
    put_image(target, h, width, height, in_.take(count * 4), r.new_line, at);
    return;
  }
  if (f == family::block) {
    put_block(target, r.type, h, in_.checked_count(n, 4), r.new_line);
  } else if (f == family::map) {
    put_map(target, in_.checked_count(n, 4), r.new_line, at);
  } else if (f == family::vector) {
    uint32_t element = field();
    in_.checked_count(n, unit);
    put_vector(target, element, unit, h, padded(n * unit), n, r.new_line, at);
  } else if (f == family::text || f == family::binary) {
    in_.checked_count(n, unit);
    put_text(target, r.type, h, padded(n * unit), n, unit, r.new_line, at);
  } else {
    in_.checked_count(n, 1);
    put_bitset(target, padded(n), n, r.header & plain::bitset_complement, r.new_line);
  }
}

// A context's own header word: type 14, bits 26-27 the kind, 29 values on the stack, 30 the
// values follow.
context_flags plain_reader::context_header(uint32_t at) {
  uint32_t h = field();
  if ((h & 0xFF) != type::context) in_.invalid_at(at);
  return {(h >> plain::ctx_kind_shift) & 3, (h & plain::ctx_on_stack) != 0,
          (h & plain::ctx_values) != 0};
}

// An owner inline: an object record that is no reference, or a bare function header word.
uint32_t plain_reader::owner_head(record& o) {
  o.at = in_.pos;
  uint32_t h = field();
  o.type = h & 0xFF;
  o.header = h;
  o.reference = (h & plain::reference) != 0;
  if (o.type == type::object && !o.reference) return type::object;
  if (h == type::function) return type::function;
  return 0;
}

}  // namespace

void read_plain_records(decoder& d) {
  plain_reader reader(d);
  while (!d.in.at_end()) reader.read(d.root);
}

}  // namespace kaz::kazbin
