// The state of one KAZBIN encode, and one walk over a value that writes it in either layout, the
// compact (varint records) or the plain (records of 32-bit words).
#include "loader/kazbin_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/error.h"
#include "core/function.h"
#include "core/object.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/typeset.h"
#include "core/word.h"
#include "datatypes/bitset.h"
#include "datatypes/date.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/point.h"
#include "datatypes/scalar_types.h"
#include "datatypes/simple_types.h"
#include "datatypes/tuple.h"
#include "datatypes/vector.h"
#include "loader/kazbin_format.h"
#include "runtime/fire.h"

namespace kaz::kazbin {

// ---------------------------------------------------------------------------------------------
// The encoder: symbols, recorded paths, the output and the container.

uint32_t encoder::symbol(uint32_t id) {
  auto found = symbol_index.find(id);
  if (found != symbol_index.end()) return found->second;
  auto index = static_cast<uint32_t>(offsets.size());
  symbol_index.emplace(id, index);
  offsets.push_back(static_cast<uint32_t>(area.size()));
  area += symbol::spelling(id);
  area.push_back('\0');
  if (plain) area.resize((area.size() + 7) & ~size_t(7), '\0');
  return index;
}

uint32_t* encoder::node_table::add_page(uint32_t i) {
  if (i >= pages_.size()) pages_.resize(i + 1, nullptr);
  auto* page = static_cast<uint32_t*>(std::calloc(page_mask + 1, sizeof(uint32_t)));
  if (!page) throw std::bad_alloc();
  pages_[i] = page;
  return page;
}

void encoder::too_deep() { fire(err::internal_too_deep); }

std::vector<uint8_t> encoder::container() const {
  std::vector<uint8_t> whole = container_head();
  whole.insert(whole.end(), out.data(), out.data() + out.size());
  return whole;
}

std::vector<uint8_t> encoder::container_head() const {
  encoder head(plain);
  head.emit_bytes(magic, sizeof magic);
  head.emit_byte(version);
  bool symbols = !offsets.empty() && !table_apart;
  head.emit_byte(static_cast<uint8_t>((plain ? 0 : flag::compact) | (symbols ? flag::symbols : 0)));
  auto count = [&](uint32_t v) { plain ? head.emit_int32(v) : head.emit_varint(v); };
  count(1);
  count(static_cast<uint32_t>(out.size()));
  if (symbols) {
    count(static_cast<uint32_t>(offsets.size()));
    count(static_cast<uint32_t>(area.size()));
    for (uint32_t o : offsets) head.emit_int32(o);
    head.emit_bytes(reinterpret_cast<const uint8_t*>(area.data()), area.size());
  }
  return std::vector<uint8_t>(head.out.data(), head.out.data() + head.out.size());
}

std::vector<uint8_t> encoder::table() const {
  encoder t(false);
  t.emit_varint(static_cast<uint32_t>(offsets.size()));
  t.emit_varint(static_cast<uint32_t>(area.size()));
  for (uint32_t o : offsets) t.emit_int32(o);
  t.emit_bytes(reinterpret_cast<const uint8_t*>(area.data()), area.size());
  return std::vector<uint8_t>(t.out.data(), t.out.data() + t.out.size());
}

namespace {

// What both writers take from the values they write.
[[noreturn]] void no_codec(uint32_t type_id) {
  cell dt = datatype_type::make(type_id);
  fire(err::access_no_codec, &dt);
}

// Whether a context's values are written: they live in it and one is not unset!.
bool values_follow(node_t ctx) {
  if (context::on_stack(ctx)) return false;
  uint32_t n = context::size(ctx);
  for (uint32_t k = 0; k < n; ++k) {
    if (type_of(context::values_held(ctx) + k) != type::unset) return true;
  }
  return false;
}

// A function's spec and body as block! values (no codec for one without a body block).
void function_blocks(const cell* f, cell* spec, cell* body) {
  cell fn = *f;
  *body = function::body(&fn);  // (the collector is off while a value is written)
  if (type_of(body) != type::block) no_codec(type::function);
  *spec = series::make(type::block, function::spec_of(&fn));
}

/*
 * A method's copy whose body `make` left to make (function.h): it is written from the frozen
 * body it would be made of, a block of four (the body, its object context, the method, its
 * frame context; see object_methods.cpp), whose words bound to its two contexts stand for
 * words bound to the copy's object and to the copy's context. Making every copy's body to
 * write it would keep them all once written.
 */
struct stand_in {
  node_t from[2];  // the prototype's context, the method's
  node_t to[2];    // the copy's object's context, the copy's
  node_t apply(node_t ctx) const {
    return ctx == from[0] ? to[0] : ctx == from[1] ? to[1] : ctx;
  }
};

bool pending_body(const cell* f, cell* body, stand_in* s) {
  if (type_of(f) != type::function || !function::body_pending(f)) return false;
  const cell* x = function::extra_cells(f);
  // (a copy whose first call made an object from a spec of the body: its body made)
  if (type_of(x + extra::replay) == type::object) return false;
  const cell* frozen = memory::buffer_of(series::node_of(x + extra::pending))->cells();
  *body = frozen[0];
  *s = stand_in{{object::context_of(frozen + 1), object::context_of(frozen + 3)},
                {object::context_of(x + extra::body), function::own_context_of(f)}};
  return true;
}

// The context a word is written against: 0 for the global context and for contexts whose
// owner cannot be written (none!, unset!, block!, anything but an object or a function).
node_t word_context(const cell* word) {
  node_t ctx = word::context_of(word);
  if (!ctx || ctx == context::global) return 0;
  uint32_t owner = type_of(context::owner_cell(ctx));
  return owner == type::object || owner == type::function ? ctx : 0;
}

// A map's live pairs (removed pairs keep a value cell of header 0), key then value.
template <class Write>
void write_map_pairs(const cell* map, Write write) {
  uint32_t n = memory::buffer_of(map::entries_of(map))->length();
  for (uint32_t k = 0; k + 1 < n; k += 2) {
    cell key = memory::buffer_of(map::entries_of(map))->cells()[k];
    cell value = memory::buffer_of(map::entries_of(map))->cells()[k + 1];
    if (value.header == 0) continue;
    write(&key);
    write(&value);
  }
}

// An error's six written fields (arg1, arg2, arg3, near, where, stack), one level below it:
// its context is recorded for the values they hold.
template <class Write>
void write_error_fields(encoder& e, const cell* error, Write write) {
  e.enter(object::context_of(error));
  for (uint32_t k = 0; k < 6; ++k) {
    cell item = context::values(object::context_of(error))[3 + k];
    write(&item);
  }
  e.leave();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The walk both writers share: one value and everything it holds, in one order for both layouts.

namespace {

// The kinds of series whose heads and contents the layouts write their own way.
enum class shape : uint8_t { block, map, text, binary, vector, image, bitset };

/*
 * `Layout` writes each value (`value`): the scalars itself, as their short forms and flags
 * differ, the rest through `compound` with `h`, the compact layout's datatype id or the plain
 * layout's header word. It also writes what else the layouts encode differently: plain heads,
 * numbers, counts, integers, symbols and paths, the heads of series, words, objects, ops and
 * contexts, and a series' contents. The walk writes the rest and keeps the encoder's levels, so
 * that paths stay the same in both.
 */
template <class Layout>
class value_writer {
 public:
  explicit value_writer(encoder& e) : e_(e) {}

 protected:
  encoder& e_;
  // While a pending copy's body is written: what its words stand for (null otherwise). Only
  // its blocks, parens and paths are the body's own (a copy made of it copies those alone).
  const stand_in* stand_in_ = nullptr;
  // While a context's value is written: that context (the object of a method field's
  // stand-in, type::stand_in, met there).
  node_t values_of_ = 0;

  Layout& self() { return static_cast<Layout&>(*this); }

  [[gnu::noinline]] void compound_apart(const cell* v, uint32_t t, uint32_t h) {
    const stand_in* held = stand_in_;
    stand_in_ = nullptr;
    compound(v, t, h);
    stand_in_ = held;
  }

  // A value that is no scalar, of datatype `t` and header `h` (the layout writes the scalars
  // itself and passes the rest here). Each kind has a function of its own, so that this stays
  // a bare dispatch.
  void compound(const cell* v, uint32_t t, uint32_t h) {
    if (stand_in_) [[unlikely]] {
      if (!(t >= type::word && t <= type::refinement) && t != type::block &&
          t != type::paren && !is_any_path(t))
        return compound_apart(v, t, h);
    }
    switch (t) {
      case type::issue:
        issue(v, h);
        break;
      case type::word:
      case type::set_word:
      case type::lit_word:
      case type::get_word:
      case type::refinement:
        word(v, h);
        break;
      case type::block:
      case type::paren:
      case type::path:
      case type::lit_path:
      case type::set_path:
      case type::get_path:
      case type::hash:
        block(v, h);
        break;
      case type::map:
        map(v, h);
        break;
      case type::string:
      case type::file:
      case type::url:
      case type::tag:
      case type::email:
      case type::ref:
        series<shape::text>(v, h);
        break;
      case type::binary:
        series<shape::binary>(v, h);
        break;
      case type::vector:
        series<shape::vector>(v, h);
        break;
      case type::image:
        series<shape::image>(v, h);
        break;
      case type::bitset:
        series<shape::bitset>(v, h);
        break;
      case type::native:
      case type::action:
        native(v, h);
        break;
      case type::op:
        op(v, h);
        break;
      case type::error:
        error(v, h);
        break;
      case type::object:
      case type::function:
        owner_value(v, t, h);
        break;
      case type::stand_in:
        stand_in_value(v, h);
        break;
      default:  // routine!, triple!, handle!, port!, event! and types not built yet
        no_codec(t);
    }
  }

  [[gnu::noinline]] void issue(const cell* v, uint32_t h) {
    self().head(h);
    self().symbol(word::symbol_of(v));
  }

  // A series: its head and a path when it was written before, else its contents one level
  // below (which hold no values: the level is only counted).
  template <shape S>
  [[gnu::noinline]] void series(const cell* v, uint32_t h) { series_inline<S>(v, h); }
  template <shape S>
  [[gnu::always_inline]] void series_inline(const cell* v, uint32_t h) {
    node_t node = S == shape::image    ? image::record_of(v)
                  : S == shape::bitset ? bitset_type::node_of(v)
                                       : series::node_of(v);
    const uint32_t* p = e_.record(node);
    self().template series_head<S>(v, h, p);
    if (p) return;
    e_.check_leaf();
    self().template contents<S>(v);
  }

  // map!: its live pairs, keys and values alternating.
  [[gnu::noinline]] void map(const cell* v, uint32_t h) {
    const uint32_t* p = e_.record(map::entries_of(v));
    self().template series_head<shape::map>(v, h, p);
    if (p) return;
    e_.open();
    self().count(2 * map::entry_count(v));
    write_map_pairs(v, [this](const cell* item) { self().value(item); });
    e_.leave();
  }

  // native! and action!: the table entry, then the spec (no value of this level).
  [[gnu::noinline]] void native(const cell* v, uint32_t h) {
    self().head(h);
    self().number(function::table_index_of(v));
    cell spec = series::make(type::block, function::spec_of(v));
    self().value(&spec);
    e_.counter--;
  }

  // op!: the wrapped value's own record follows (no value of this level).
  [[gnu::noinline]] void op(const cell* v, uint32_t h) {
    uint32_t from = function::op_wrapped_type(v);
    if (from == type::routine) no_codec(type::routine);
    self().op_head(h, from);
    cell wrapped = *v;
    wrapped.header = from;
    self().value(&wrapped);
    e_.counter--;
  }

  // error!: written in full each time; its context is recorded for what it holds.
  [[gnu::noinline]] void error(const cell* v, uint32_t h) {
    self().head(h);
    self().number(static_cast<uint32_t>(integer_type::value_of(error::field_of(v, error::field::code))));
    write_error_fields(e_, v, [this](const cell* item) { self().value(item); });
  }

  // object! and function!: the path when its context was written before, else the record one
  // level below.
  [[gnu::noinline]] void owner_value(const cell* v, uint32_t t, uint32_t h) {
    node_t ctx = t == type::object ? object::context_of(v) : function::context_of(v);
    if (const uint32_t* p = e_.find(ctx)) {
      self().reference_head(h);
      self().path(p);
      return;
    }
    e_.enter(ctx);
    owner(v, h);
    e_.leave();
  }

  // The cells are read in place: nothing the writers do allocates or moves a buffer.
  [[gnu::noinline]] void block(const cell* v, uint32_t h) {
    node_t node = series::node_of(v);
    // (a pending body's blocks stand for blocks of its own: not recorded, as no other
    // value can hold those)
    const uint32_t* p = stand_in_ ? nullptr : e_.record(node);
    self().template series_head<shape::block>(v, h, p);
    if (p) return;
    e_.open();
    const series_buffer* s = memory::buffer_of(node);
    uint32_t n = s->length();
    self().count(n);
    self().values(s->cells(), n);
    e_.leave();
  }

  /*
   * A word bound to an object's or function's context: the first one met records the context
   * and carries its owner inline (the owner's values at the word's level); later ones, and the
   * owner itself when met later, are written as the path of that first word.
   */
  [[gnu::noinline]] void word(const cell* v, uint32_t h) {
    node_t ctx = word_context(v);
    if (stand_in_ && ctx) ctx = stand_in_->apply(ctx);
    const uint32_t* p = ctx ? e_.find(ctx) : nullptr;
    self().word_head(v, h, ctx != 0, p != nullptr);
    if (!ctx) return;
    if (p) {
      self().path(p);
      return;
    }
    cell owner = *context::owner_cell(ctx);
    e_.enter(ctx);
    this->owner(&owner, type_of(&owner));
    e_.leave();
  }

  // An object's or function's record after its level is opened: the head, then the object's
  // class, its on-change node's numbers and its context, or the function's spec and body sizes,
  // its context, its spec and its body.
  [[gnu::noinline]] void owner(const cell* v, uint32_t h) {
    const stand_in* held = stand_in_;
    stand_in_ = nullptr;  // (what an owner holds is its own, even met inside a pending body)
    owner_record(v, h);
    stand_in_ = held;
  }
  void owner_record(const cell* v, uint32_t h) {
    if (type_of(v) == type::object) {
      self().object_head(h, object::hooks_of(v) != 0);
      self().integer(static_cast<int32_t>(object::class_of(v)));
      if (object::hooks_of(v)) {
        const cell* hooks = memory::buffer_of(object::hooks_of(v))->cells();
        self().integer(static_cast<int32_t>(pair_type::x_of(&hooks[0])));
        self().integer(static_cast<int32_t>(pair_type::x_of(&hooks[1])));
      }
      context(object::context_of(v));
      return;
    }
    self().head(h);
    cell spec, body;
    stand_in pending;
    bool stands = pending_body(v, &body, &pending);
    if (stands)
      spec = series::make(type::block, function::spec_of(v));
    else
      function_blocks(v, &spec, &body);
    self().count(memory::buffer_of(function::spec_of(v))->length());
    self().count(memory::buffer_of(series::node_of(&body))->length());
    context(function::context_of(v));
    self().value(&spec);
    if (stands) stand_in_ = &pending;
    self().value(&body);
    stand_in_ = nullptr;
  }

  /*
   * A method field's stand-in (the copy not made yet), written as that copy would be: a
   * pending copy's record, its context named by a number that is no node (none exists yet;
   * its words bound to it are written as that record's path), its words the method's (which
   * the copy shares), its body from the frozen body as pending_body writes it. Making the
   * copy to write it would keep it once written.
   */
  [[gnu::noinline]] void stand_in_value(const cell* v, uint32_t h) {
    const stand_in* held = stand_in_;
    stand_in_ = nullptr;
    node_t own = e_.next_unnamed++;
    const cell* frozen = memory::buffer_of(function::stand_in::frozen_of(v))->cells();
    node_t method_context = function::own_context_of(frozen + 2);
    stand_in pending{{object::context_of(frozen + 1), object::context_of(frozen + 3)},
                     {values_of_, own}};
    cell body = frozen[0];
    cell spec = series::make(type::block, function::stand_in::spec_of(v));
    e_.enter(own);
    self().head((h & ~type_mask) | type::function);
    self().count(memory::buffer_of(function::stand_in::spec_of(v))->length());
    self().count(memory::buffer_of(series::node_of(&body))->length());
    context(method_context);
    self().value(&spec);
    stand_in_ = &pending;
    self().value(&body);
    stand_in_ = held;
    e_.leave();
  }

  // A context record: flags, words, and the values when they live in the context (stand-ins
  // as they are).
  [[gnu::noinline]] void context(node_t ctx) {
    bool on_stack = context::on_stack(ctx);
    uint32_t n = context::size(ctx);
    bool with_values = values_follow(ctx);
    self().context_head(context::kind(ctx) & 3, on_stack, with_values);
    self().count(n);
    for (uint32_t k = 0; k < n; ++k) self().symbol(word::symbol_of(&context::words(ctx)[k]));
    for (uint32_t k = 0; with_values && k < n; ++k) {
      cell item = context::values_held(ctx)[k];
      // (a stand-in that names a copy or an object: written as the copy it makes)
      if (type_of(&item) == type::stand_in && !function::stand_in::fresh(&item))
        item = *context::make_stand_in(ctx, k);
      values_of_ = ctx;
      self().value(&item);
    }
  }
};

// ---------------------------------------------------------------------------------------------
// The compact layout: a header byte after any prefixes, varint numbers, short forms.

class compact_writer : public value_writer<compact_writer> {
  friend class value_writer<compact_writer>;

 public:
  using value_writer::value_writer;

  // One value: the scalars here, the rest by the shared walk.
  void value(const cell* v) { put_value(v); }
  // A block's values: the write position and the counter stay in locals from one scalar to
  // the next.
  void values(const cell* cells, uint32_t n) {
    encoder& e = e_;
    uint32_t base = e.counter;
    uint8_t* p = e.out.room(scalar_room);
    uint8_t* limit = e.out.limit();
    for (uint32_t k = 0; k < n; ++k) {
      if (static_cast<size_t>(limit - p) < scalar_room) {
        e.out.done(p);
        p = e.out.room(scalar_room);
        limit = e.out.limit();
      }
      const cell* v = cells + k;
      uint32_t t = type_of(v);
      if (v->header & new_line_flag) *p++ = compact::new_line;
      if (uint8_t* end = scalar(p, v, t)) {
        p = end;
        continue;
      }
      e.out.done(p);
      e.counter = base + k;
      if (t == type::string)  // the commonest series, without the dispatch's call
        series_inline<shape::text>(v, t);
      else
        compound(v, t, t);
      p = e.out.room(scalar_room);
      limit = e.out.limit();
    }
    e.out.done(p);
    e.counter = base + n;
  }

 private:
  [[gnu::always_inline]] void put_value(const cell* v) {
    uint32_t t = type_of(v);
    uint8_t* p = e_.out.room(scalar_room);
    if (v->header & new_line_flag) *p++ = compact::new_line;
    if (uint8_t* end = scalar(p, v, t)) {
      e_.out.done(end);
    } else {
      e_.out.done(p);
      compound(v, t, t);
    }
    e_.next();
  }
  // The most a scalar's record takes, its prefix included.
  static constexpr size_t scalar_room = 32;
  // A scalar's record at p (room made for it), answering the byte after it; null when the
  // value is no scalar.
  [[gnu::always_inline]] static inline uint8_t* scalar(uint8_t* p, const cell* v, uint32_t t);

  // At most 6 bytes.
  static uint8_t* put_header(uint8_t* p, uint32_t t, bool variant) {
    uint8_t v = variant ? compact::variant : 0;
    if (t < compact::long_id) {
      *p++ = static_cast<uint8_t>(t | v);
      return p;
    }
    *p++ = compact::long_id | v;
    return put_varint(p, t);
  }
  void header(uint32_t t, bool variant) { e_.out.done(put_header(e_.out.room(6), t, variant)); }
  void head(uint32_t t) { header(t, false); }
  void number(uint32_t n) { e_.emit_varint(n); }
  void count(uint32_t n) { e_.emit_varint(n); }
  void integer(int32_t n) { e_.emit_varint(kazbin::zigzag(n)); }
  void symbol(uint32_t id) { e_.emit_varint(e_.symbol(id)); }
  void path(const uint32_t* p) {
    e_.emit_varint(p[0]);
    for (uint32_t k = 1; k <= p[0]; ++k) e_.emit_varint(p[k]);
  }
  void reference_head(uint32_t t) {
    e_.emit_byte(compact::reference);
    header(t, false);
  }
  void object_head(uint32_t t, bool hooked) { header(t, hooked); }
  void op_head(uint32_t t, uint32_t) { header(t, false); }
  // The variant flag: a head follows (a bitset's: it is complemented); a series met before
  // has the reference prefix and its path follows.
  template <shape S>
  [[gnu::always_inline]] void series_head(const cell* v, uint32_t t, const uint32_t* p) {
    uint32_t head = S == shape::map || S == shape::bitset ? 0 : series::index_of(v);
    bool variant = head != 0;
    if constexpr (S == shape::bitset)
      variant = memory::buffer_of(bitset_type::node_of(v))->flags & series_flag::complement;
    uint8_t* q = e_.out.room(12);
    if (p) *q++ = compact::reference;
    q = put_header(q, t, variant);
    if (head) q = put_varint(q, head);
    e_.out.done(q);
    if (p) path(p);
  }
  // Unbound words have the variant flag clear and no index.
  void word_head(const cell* v, uint32_t t, bool bound, bool reference) {
    if (!bound) {
      header(t, false);
      symbol(word::symbol_of(v));
      return;
    }
    if (reference) e_.emit_byte(compact::reference);
    header(t, true);
    symbol(word::symbol_of(v));
    integer(static_cast<int32_t>(word::index_of(v)));
  }
  // The flags byte: bits 0-1 the kind, bit 2 values on the stack, bit 4 the values follow.
  void context_head(uint32_t kind, bool on_stack, bool with_values) {
    header(type::context, false);
    e_.emit_byte(static_cast<uint8_t>(kind | (on_stack ? 4 : 0) | (with_values ? 16 : 0)));
  }
  // A double's bits, low half first.
  static uint8_t* put_double(uint8_t* p, const cell* v) {
    uint32_t w[2];
    double d = get_double(v);
    std::memcpy(w, &d, sizeof d);
    return put_int32(put_int32(p, w[0]), w[1]);
  }

  [[gnu::always_inline]] static inline uint8_t* decimal(uint8_t* p, const cell* v);
  template <shape S>
  [[gnu::always_inline]] inline void contents(const cell* v);
  [[gnu::noinline]] void wide_text(const series_buffer* s, uint32_t n, uint32_t code);
};

// The scalars' records; their short forms.
inline uint8_t* compact_writer::scalar(uint8_t* p, const cell* v, uint32_t t) {
  switch (t) {
    case type::datatype_:
      p = put_varint(put_header(p, t, false), datatype_type::id_of(v));
      break;
    case type::unset:
    case type::none:
      p = put_header(p, t, false);
      break;
    case type::logic:
      *p++ = logic_type::value_of(v) ? compact::logic_true : compact::logic_false;
      break;
    case type::char_:
      p = put_varint(put_header(p, t, false), char_type::code_of(v));
      break;
    case type::integer:
      if (static_cast<uint32_t>(integer_type::value_of(v)) < 64) {
        *p++ = static_cast<uint8_t>(compact::small_integer + integer_type::value_of(v));
      } else {
        p = put_header(p, t, false);
        p = put_varint(p, kazbin::zigzag(integer_type::value_of(v)));
      }
      break;
    case type::float_:
    case type::percent:
    case type::time:
      p = decimal(p, v);
      break;
    case type::date: {
      bool timed = (date_type::word_of(v) & 0x10000) != 0;
      p = put_int32(put_header(p, t, timed), date_type::word_of(v));
      if (timed) p = put_double(p, v);
      break;
    }
    case type::typeset: {
      const uint8_t* bytes = typeset::map_bytes(v);
      uint32_t n = 12;
      while (n > 0 && bytes[n - 1] == 0) --n;
      p = put_header(p, t, false);
      *p++ = static_cast<uint8_t>(n);
      std::memcpy(p, bytes, n);
      p += n;
      break;
    }
    case type::tuple: {
      uint32_t n = tuple_type::length_of(v);
      p = put_header(p, t, n != 3);
      if (n != 3) *p++ = static_cast<uint8_t>(n);
      std::memcpy(p, tuple_type::bytes(v), n);
      p += n;
      break;
    }
    case type::money:
      p = put_header(p, t, money_type::negative_bit(v));
      std::memcpy(p, money_type::bytes(v), 12);
      p += 12;
      break;
    case type::pair:
      p = put_varint(put_header(p, t, false), kazbin::zigzag(pair_type::x_of(v)));
      p = put_varint(p, kazbin::zigzag(pair_type::y_of(v)));
      break;
    case type::point2d:
    case type::point3d:
      p = put_header(p, t, false);
      for (uint32_t i = 0; i < point::dims(v); ++i) p = put_int32(p, point::coord_bits(v, i));
      break;
    default:
      return nullptr;
  }
  return p;
}

// Short forms: whole numbers (and whole hundredths of percents) as zigzag integers.
inline uint8_t* compact_writer::decimal(uint8_t* p, const cell* v) {
  uint32_t t = type_of(v);
  double d = get_double(v);
  bool negative_zero = d == 0.0 && std::signbit(d);
  if (t == type::percent) {
    if (d >= -21474836.0 && d <= 21474836.0 && !negative_zero) {
      double scaled = d * 100.0;
      auto n = static_cast<int32_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
      if (n / 100.0 == d) return put_varint(put_header(p, t, true), kazbin::zigzag(n));
    }
  } else if (d >= -2147483000.0 && d <= 2147483000.0 && !negative_zero) {
    auto n = static_cast<int32_t>(d);
    if (static_cast<double>(n) == d) return put_varint(put_header(p, t, true), kazbin::zigzag(n));
  }
  return put_double(put_header(p, t, false), v);
}

template <shape S>
inline void compact_writer::contents(const cell* v) {
  series_buffer* s =
      memory::buffer_of(S == shape::bitset ? bitset_type::node_of(v) : series::node_of(v));
  if constexpr (S == shape::binary) {
    e_.emit_varint(s->length());
    e_.emit_bytes(s->head(), s->length());
  } else if constexpr (S == shape::vector) {
    // The element type and width code (0-3: 1, 2, 4, 8 bytes) in one byte, the count, the
    // elements as stored.
    uint32_t width = s->unit();
    uint32_t code = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    e_.emit_byte(static_cast<uint8_t>(vector::element_type_of(v) << 2 | code));
    e_.emit_varint(s->length());
    e_.emit_bytes(s->head(), s->used_bytes());
  } else if constexpr (S == shape::image) {  // the width, the height, the pixels as stored
    e_.emit_varint(image::width_of(v));
    e_.emit_varint(image::height_of(v));
    e_.emit_bytes(s->head(), image::count_of(v) * 4);
  } else if constexpr (S == shape::bitset) {
    e_.emit_varint(s->used_bytes());
    e_.emit_bytes(s->head(), s->used_bytes());
  } else {  // the string family: the length and the unit code in one varint
    uint32_t unit = s->unit();
    uint32_t code = unit == 1 ? 0 : unit == 2 ? 1 : 2;
    if (unit == 1) {
      uint32_t n = s->used_bytes();
      uint8_t* p = put_varint(e_.out.room(size_t(n) + 5), n << 2);
      if (n) std::memcpy(p, s->head(), n);
      e_.out.done(p + n);
    } else {
      wide_text(s, s->length(), code);
    }
  }
}

// Two- and four-byte texts: each unit's bytes, low first.
void compact_writer::wide_text(const series_buffer* s, uint32_t n, uint32_t code) {
  uint32_t unit = s->unit();
  e_.emit_varint(n << 2 | code);
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t c = string::get_char(s->head() + k * unit, unit);
    for (uint32_t b = 0; b < unit; ++b) e_.emit_byte(static_cast<uint8_t>(c >> (8 * b)));
  }
}

// ---------------------------------------------------------------------------------------------
// The plain layout: every field a 32-bit word, the flags in the header word.

class plain_writer : public value_writer<plain_writer> {
  friend class value_writer<plain_writer>;

 public:
  using value_writer::value_writer;

  // One value: the scalars here, the rest by the shared walk.
  void value(const cell* v);
  // A block's values.
  void values(const cell* cells, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) value(cells + k);
  }

 private:
  void field(uint32_t w) { e_.emit_int32(w); }
  // A double's bits, high half first.
  void double_high_low(const cell* v) {
    uint32_t w[2];
    double d = get_double(v);
    std::memcpy(w, &d, sizeof d);
    field(w[1]);
    field(w[0]);
  }
  // The 12 payload bytes of a typeset!, tuple! or money! as three words.
  void byte_words(const uint8_t* bytes) {
    uint32_t w[3];
    std::memcpy(w, bytes, sizeof w);
    for (uint32_t x : w) field(x);
  }
  void head(uint32_t h) { field(h); }
  void number(uint32_t n) { field(n); }
  void count(uint32_t n) { field(n); }
  void integer(int32_t n) { field(static_cast<uint32_t>(n)); }
  void symbol(uint32_t id) { field(e_.symbol(id)); }
  void path(const uint32_t* p) {
    for (uint32_t k = 0; k <= p[0]; ++k) field(p[k]);
  }
  void reference_head(uint32_t h) { field(h | plain::reference); }
  void object_head(uint32_t h, bool hooked) { field(h | (hooked ? plain::on_change : 0)); }
  void op_head(uint32_t h, uint32_t from) { field(h | from << 16); }
  // Text, binary! and vector! carry their unit size in bits 8-15, a bitset its complement
  // flag; a series met before has the reference bit and its path follows the head.
  template <shape S>
  void series_head(const cell* v, uint32_t h, const uint32_t* p) {
    if constexpr (S == shape::bitset) {
      if (memory::buffer_of(bitset_type::node_of(v))->flags & series_flag::complement)
        h |= plain::bitset_complement;
    } else if constexpr (S == shape::text || S == shape::binary || S == shape::vector) {
      h |= memory::buffer_of(series::node_of(v))->unit() << 8;
    }
    field(h | (p ? plain::reference : 0));
    if (S != shape::map && S != shape::bitset) field(series::index_of(v));
    if (p) path(p);
  }
  // Every word has its index; bit 25 marks the global context.
  void word_head(const cell* v, uint32_t h, bool bound, bool reference) {
    field(h | (!bound ? plain::global_word : reference ? plain::reference : 0));
    symbol(word::symbol_of(v));
    field(word::index_of(v));
  }
  void context_head(uint32_t kind, bool on_stack, bool with_values) {
    field(type::context | kind << plain::ctx_kind_shift | (on_stack ? plain::ctx_on_stack : 0) |
          (with_values ? plain::ctx_values : 0));
  }
  // Bytes, then zero bytes up to a multiple of 4.
  void padded(const uint8_t* p, uint32_t n) {
    e_.emit_bytes(p, n);
    for (uint32_t k = n; k % 4; ++k) e_.emit_byte(0);
  }

  template <shape S>
  void contents(const cell* v);
};

// The header word holds the datatype id and the new-line bit.
void plain_writer::value(const cell* v) {
  uint32_t t = type_of(v);
  uint32_t h = t | ((v->header & new_line_flag) ? plain::new_line : 0);
  switch (t) {
    case type::datatype_:
      field(h);
      field(datatype_type::id_of(v));
      break;
    case type::logic:
      field(h);
      field(logic_type::value_of(v));
      break;
    case type::unset:
    case type::none:
      field(h);
      break;
    case type::char_:
      field(h);
      field(char_type::code_of(v));
      break;
    case type::integer:
      field(h);
      field(static_cast<uint32_t>(integer_type::value_of(v)));
      break;
    case type::float_:
    case type::percent:
    case type::time:
      if (e_.out.size() % 8) field(0);  // the record starts on an 8-byte boundary
      field(h);
      double_high_low(v);
      break;
    case type::pair:
      field(h);
      field(pair_type::x_of(v));
      field(pair_type::y_of(v));
      break;
    case type::point2d:
    case type::point3d:
      field(h);
      for (uint32_t i = 0; i < point::dims(v); ++i) field(point::coord_bits(v, i));
      break;
    case type::typeset:
      field(h);
      byte_words(typeset::map_bytes(v));
      break;
    case type::tuple:
      field(h | (tuple_type::length_of(v) << 8));
      byte_words(tuple_type::bytes(v));
      break;
    case type::money:
      field(money_type::negative_bit(v) ? h | plain::money_negative : h);
      byte_words(money_type::bytes(v));
      break;
    case type::date:
      field(h);
      field(date_type::word_of(v));
      double_high_low(v);
      break;
    default:
      compound(v, t, h);
  }
  e_.next();
}

// The length in units, a vector's element type, the units padded; an image's size word
// (height << 16 | width) and its pixels; a bitset's bytes.
template <shape S>
void plain_writer::contents(const cell* v) {
  if constexpr (S == shape::image) {
    field(image::width_of(v) | image::height_of(v) << 16);
    padded(memory::buffer_of(image::record_of(v))->head(), image::count_of(v) * 4);
  } else if constexpr (S == shape::bitset) {
    series_buffer* s = memory::buffer_of(bitset_type::node_of(v));
    field(s->used_bytes());
    padded(s->head(), s->used_bytes());
  } else {
    series_buffer* s = memory::buffer_of(series::node_of(v));
    field(s->length());
    if constexpr (S == shape::vector) field(vector::element_type_of(v));
    padded(s->head(), s->used_bytes());
  }
}

}  // namespace

void write_compact_value(encoder& e, const cell* value) { compact_writer(e).value(value); }
void write_plain_value(encoder& e, const cell* value) { plain_writer(e).value(value); }

}  // namespace kaz::kazbin
