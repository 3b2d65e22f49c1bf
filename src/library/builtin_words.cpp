// The words start-up makes before the library runs, in their fixed order (so that the global
// context lists them in that order). Generated once from the vocabulary; edit with care.
#include "library/builtin_words.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/context.h"
#include "core/symbol.h"

namespace kaz::library {

namespace {

// Read only while compiling: the executable holds the packed names below, which need no
// relocation at load time and no strlen at start.
constexpr std::string_view builtin_words[] = {
    "datatype!", "make", "unset!", "none!", "logic!", "block!", "paren!", "string!", "file!",
    "url!", "char!", "integer!", "float!", "word!", "set-word!", "lit-word!", "get-word!",
    "refinement!", "issue!", "native!", "action!", "op!", "function!", "path!", "lit-path!",
    "set-path!", "get-path!", "routine!", "bitset!", "object!", "typeset!", "error!", "vector!",
    "hash!", "pair!", "percent!", "tuple!", "map!", "binary!", "series!", "time!", "tag!",
    "email!", "handle!", "date!", "port!", "money!", "ref!", "point2D!", "point3D!", "image!",
    "event!", "none", "true", "false", "random", "reflect", "to", "form", "mold", "absolute",
    "add", "divide", "multiply", "negate", "power", "remainder", "round", "subtract", "even?",
    "odd?", "and~", "complement", "or~", "xor~", "append", "at", "back", "change", "clear",
    "copy", "find", "head", "head?", "index?", "insert", "length?", "move", "next", "pick",
    "poke", "put", "remove", "reverse", "select", "sort", "skip", "swap", "tail", "tail?", "take",
    "trim", "create", "close", "delete", "modify", "open", "open?", "query", "read", "rename",
    "update", "write", "if", "unless", "either", "any", "all", "while", "until", "loop", "repeat",
    "forever", "foreach", "forall", "remove-each", "func", "function", "does", "has", "switch",
    "case", "do", "get", "set", "print", "prin", "equal?", "not-equal?", "strict-equal?",
    "lesser?", "greater?", "lesser-or-equal?", "greater-or-equal?", "same?", "not", "type?",
    "reduce", "compose", "stats", "bind", "in", "parse", "union", "intersect", "unique",
    "difference", "exclude", "complement?", "dehex", "enhex", "negative?", "positive?", "max",
    "min", "shift", "to-hex", "sine", "cosine", "tangent", "arcsine", "arccosine", "arctangent",
    "arctangent2", "NaN?", "log-2", "log-10", "log-e", "exp", "square-root", "construct",
    "value?", "try", "uppercase", "lowercase", "as-pair", "as-point2D", "as-point3D", "as-money",
    "break", "continue", "exit", "return", "throw", "catch", "extend", "debase", "to-local-file",
    "wait", "checksum", "unset", "new-line", "new-line?", "enbase", "context?", "set-env",
    "get-env", "list-env", "now", "sign?", "as", "call", "zero?", "size?", "browse", "compress",
    "decompress", "recycle", "transcode", "apply", "quit-return", "set-quiet", "set-slot-quiet",
    "shift-right", "shift-left", "shift-logical", "last-lf?", "get-current-dir",
    "set-current-dir", "create-dir", "exists?", "os-info", "as-color", "as-ipv4", "as-rgba",
    "count-chars", "stack-size?", "pick-stack", "frame-index?", "collect-calls", "tracing?",
    "read-clipboard", "write-clipboard", "write-stdout", "yes", "on", "no", "off", "tab", "cr",
    "newline", "lf", "escape", "slash", "sp", "space", "null", "crlf", "enter", "dot", "comma",
    "dbl-quote", "pi", "Ostra", "null-handle", "internal!", "external!", "number!", "planar!",
    "any-point!", "scalar!", "any-word!", "all-word!", "any-list!", "any-path!", "any-block!",
    "any-function!", "any-object!", "any-string!", "series!", "immediate!", "default!",
    "any-type!", "aqua", "beige", "black", "blue", "brick", "brown", "coal", "coffee", "crimson",
    "cyan", "forest", "gold", "gray", "green", "ivory", "khaki", "leaf", "linen", "magenta",
    "maroon", "mint", "navy", "oldrab", "olive", "orange", "papaya", "pewter", "pink", "purple",
    "ostblue", "ostraor", "kaz", "sienna", "silver", "sky", "snow", "tanned", "teal", "violet",
    "water", "wheat", "white", "yello", "yellow", "glass", "transparent", "routine", "also",
    "attempt", "comment", "quit", "empty?", "??", "probe", "quote", "first", "second", "third",
    "fourth", "fifth", "last", "spec-of", "body-of", "words-of", "class-of", "values-of",
    "bitset?", "binary?", "block?", "char?", "email?", "file?", "float?", "get-path?",
    "get-word?", "hash?", "integer?", "issue?", "lit-path?", "lit-word?", "logic?", "map?",
    "none?", "pair?", "paren?", "path?", "percent?", "refinement?", "set-path?", "set-word?",
    "string?", "tag?", "time?", "typeset?", "tuple?", "unset?", "url?", "word?", "image?",
    "date?", "money?", "ref?", "point2D?", "point3D?", "handle?", "error?", "action?", "native?",
    "datatype?", "function?", "object?", "op?", "routine?", "vector?", "any-list?", "any-block?",
    "any-function?", "any-object?", "any-path?", "any-string?", "any-word?", "series?", "number?",
    "immediate?", "scalar?", "all-word?", "any-point?", "planar?", "to-bitset", "to-binary",
    "to-block", "to-char", "to-email", "to-file", "to-float", "to-get-path", "to-get-word",
    "to-hash", "to-integer", "to-issue", "to-lit-path", "to-lit-word", "to-logic", "to-map",
    "to-none", "to-pair", "to-paren", "to-path", "to-percent", "to-refinement", "to-set-path",
    "to-set-word", "to-string", "to-tag", "to-time", "to-typeset", "to-tuple", "to-unset",
    "to-url", "to-word", "to-image", "to-date", "to-money", "to-ref", "to-point2D", "to-point3D",
    "context", "alter", "offset?", "repend", "replace", "math", "charset", "body", "p-indent",
    "on-parse-event", "parse-trace", "suffix?", "scan", "load", "save", "cause-error", "pad",
    "mod", "modulo", "eval-set-path", "to-kaz-file", "dir?", "normalize-dir", "what-dir",
    "change-dir", "make-dir", "extract", "extract-boot-args", "collect", "flip-exe-flag", "split",
    "dirize", "clean-path", "split-path", "do-file", "path-thru", "exists-thru?", "read-thru",
    "load-thru", "do-thru", "cos", "sin", "tan", "acos", "asin", "atan", "atan2", "sqrt",
    "to-UTC-date", "to-local-date", "show-memory-stats", "transcode-trace", "rejoin", "sum",
    "average", "last?", "dt", "time-it", "clock", "single?", "keys-of", "object", "halt",
    "system", "version", "build", "date", "git", "branch", "tag", "v0.6.6", "ahead", "commit",
    "message", "config", "config-name", "MSDOS", "OS", "Windows", "OS-version", "ABI", "link?",
    "debug?", "encap?", "build-prefix", "build-basename", "build-suffix", "format", "PE", "type",
    "exe", "target", "IA-32", "cpu-version", "verbosity", "sub-system", "console", "runtime?",
    "use-natives?", "debug-safe?", "dev-mode?", "static-link?", "need-main?", "PIC?",
    "base-address", "dynamic-linker", "syscall", "Linux", "export-ABI", "stack-align-16?",
    "literal-pool?", "unicode?", "kaz-pass?", "kaz-only?", "kaz-store-bodies?",
    "kaz-strict-check?", "kaz-tracing?", "kaz-help?", "kazbin-compress?", "legacy",
    "gui-console?", "libKaz?", "libKazRT?", "libKazRT-update?", "GUI-engine", "terminal",
    "draw-engine", "modules", "show", "command-line", "show-func-map?", "words", "platform",
    "catalog", "datatypes", "actions", "natives", "accessors", "errors", "code", "while-cond",
    "note", "no-load", "syntax", "invalid", "missing", "no-header", "no-ks-header", "bad-header",
    "malconstruct", "bad-char", "script", "no-value", "need-value", "not-defined",
    "not-in-context", "no-arg", "expect-arg", "expect-val", "expect-type", "cannot-use",
    "invalid-arg", "invalid-type", "invalid-type-spec", "invalid-key-type", "invalid-op",
    "no-op-arg", "bad-op-spec", "invalid-data", "invalid-part", "not-same-type", "not-same-class",
    "not-related", "bad-func-def", "bad-func-arg", "bad-func-extern", "no-refine", "bad-refines",
    "bad-refine", "dup-refine", "word-first", "empty-path", "unset-path", "invalid-path",
    "invalid-path-set", "invalid-path-get", "bad-path-type", "bad-path-type2", "bad-path-set",
    "bad-field-set", "dup-vars", "past-end", "missing-arg", "out-of-range", "invalid-chars",
    "invalid-compare", "wrong-type", "invalid-refine-arg", "type-limit", "size-limit",
    "no-return", "throw-usage", "locked-word", "protected", "bad-bad", "bad-make-arg",
    "bad-to-arg", "invalid-months", "invalid-spec-field", "missing-spec-field", "move-bad",
    "too-long", "invalid-char", "bad-loop-series", "wrong-denom", "bad-denom", "invalid-obj-evt",
    "parse-rule", "parse-end", "parse-invalid-ref", "parse-block", "parse-unsupported",
    "parse-infinite", "parse-stack", "parse-keep", "parse-into-bad", "parse-into-type",
    "draw-invalid", "draw-infinite", "invalid-data-facet", "face-type", "not-window",
    "bad-window", "not-linked", "not-event-type", "invalid-facet-type", "rur-invalid-syntax",
    "rtd-invalid-syntax", "rtd-no-match", "react-bad-func", "react-not-enough", "react-no-match",
    "react-bad-obj", "react-gctx", "lib-invalid-arg", "kb-invalid-record", "zero-divide",
    "overflow", "positive", "access", "cannot-open", "cannot-close", "invalid-utf8", "not-open",
    "no-connect", "no-scheme", "unknown-scheme", "invalid-spec", "invalid-port", "invalid-actor",
    "no-port-action", "no-create", "no-codec", "bad-media", "invalid-cmd", "reserved1",
    "reserved2", "user", "arg1", "internal", "bad-path", "not-here", "no-memory", "wrong-mem",
    "stack-overflow", "limit-hit", "too-deep", "no-cycle", "feature-na", "not-done",
    "invalid-error", "routines", "kaz-system", "deprecated", "state", "interpreted?",
    "last-error", "stack-trace", "source-files", "callbacks", "lexer?", "parse?", "sort?",
    "change?", "deep?", "port?", "bits", "on-change*", "GC", "active?", "series-cycles",
    "nodes-cycles", "codecs", "schemes", "ports", "locale", "language", "language*", "locale*",
    "months", "days", "currencies", "list", "on-deep-change*", "options", "boot", "home", "path",
    "cache", "thru-cache", "args", "do-arg", "debug", "secure", "quiet", "binary-base",
    "decimal-digits", "money-digits", "module-paths", "file-types", "float", "pretty?", "full?",
    "title", "header", "parent", "standard", "Title", "Name", "Type", "Version", "Date", "File",
    "Home", "Author", "Tabs", "Needs", "License", "Note", "History", "Rights", "Usage", "Purpose",
    "Comment", "Language", "Content", "Owner", "port", "spec", "scheme", "actor", "awake", "data",
    "extra", "error", "id", "arg2", "arg3", "near", "where", "stack", "files", "file-info",
    "name", "size", "url-parts", "user-info", "host", "fragment", "ref", "info", "lexer",
    "pre-load", "err-pos", "exit-states", "eof", "hex", "rawstring", "trapper", "tracer", "view",
    "reactivity", "tools", "+", "-", "*", "/", "//", "%", "=", "<>", "==", "=?", "<", ">", "<=",
    ">=", "<<", ">>", ">>>", "**", "and", "or", "xor", "png", "PNG", "mime-type", "suffixes",
    "encode", "decode", "jpeg", "JPEG", "bmp", "BMP", "gif", "GIF", "tiff", "TIFF", "kazbin",
    "Kazbin", "compact?", "encode*", "reactor!", "deep-reactor!", "reactor", "deep-reactor",
    "relations", "queue", "eat-events?", "types!", "not-safe!", "add-relation",
    "identify-sources", "eval", "eval-reaction", "pending?", "check", "no-react", "stop-reactor",
    "clear-reactions", "dump-reactions", "relate", "is", "react?", "react", "register-scheme",
    "url-parser", "=scheme", "=user-info", "=host", "=port", "=path", "=query", "=fragment",
    "vars", "alpha", "digit", "alpha-num", "hex-digit", "gen-delims", "sub-delims", "reserved",
    "unreserved", "pct-encoded", "alpha-num+", "scheme-char", "url-rules", "scheme-part",
    "hier-part", "authority", "IP-literal", "path-abempty", "path-absolute", "path-rootless",
    "path-empty", "any-segments", "segment", "segment-nz", "segment-nz-nc", "pchar", "parse-url",
    "decode-url", "encode-url", "preprocessor", "exec", "protos", "macros", "syms", "depth",
    "trace?", "s", "do-quit", "throw-error", "syntax-error", "do-safe", "do-code", "rebind-all",
    "count-args", "arg-mode?", "func-arity?", "value-path?", "fetch-next", "do-macro",
    "register-macro", "reset", "expand", "expand-directives", "fun-stk", "expr-stk", "watching",
    "profiling", "indent", "hist-length", "dbg-usage", "show-stack?", "show-parents?",
    "show-locals?", "stack-indent?", "trace", "indent?", "profile", "sort-by", "count", "types",
    "calc-max", "show-context", "show-parents", "show-stack", "show-watching", "do-command",
    "debugger", "tracers", "emit", "opening-marker", "closing-markers", "mold-part", "dumper",
    "push", "drop", "pop", "top-of", "step", "mold-size", "free", "inspect", "event-filter",
    "scope-filter", "inspect-sub-exprs?", "func-depth", "expr-depth", "fetched", "fetched'",
    "pushed", "pushed'", "subexprs", "saved", "stack-period", "save-level", "unroll-level",
    "collector", "guided-trace", "inspector", "fixed-width", "last-path", "constants",
    "type-names", "ignored-words", "fetched-index", "paren", "eval-path", "fetched'-index",
    "profiler", "do-handler", "set-path", "non-line-ws", "ws", "ws*", "ws+", "sep",
    "non-zero-digit", "hex-char", "chars", "not-word-char", "word-1st", "word-char", "sign",
    "int", "frac", "number", "numeric-literal", "string-literal", "json-esc-ch", "unescape",
    "json-object", "property-list", "property", "json-name", "array-list", "json-array",
    "json-value", "_out", "_res", "_tmp", "_str", "_s", "_e", "mark", "line-ct", "last-lf",
    "load-json", "indent-level", "normal-chars", "escapes", "init-state", "emit-indent",
    "emit-key-value", "kaz-to-json-value", "to-json", "json", "JSON", "Mime-Type", "Suffixes",
    "csv", "CSV", "ignore-empty?", "strict?", "quote-char", "double-quote", "quotable-chars",
    "parsed?", "non-aligned", "to-csv-line", "escape-value", "next-column-name", "make-header",
    "get-columns", "encode-map", "encode-maps", "encode-flat", "encode-blocks", "load-csv",
    "to-csv", "hex-to-rgb", "within?", "overlap?", "distance?", "event?", "send-event-os",
    "send-event", "face?", "get-current-screen", "size-text", "caret-to-offset",
    "offset-to-caret", "offset-to-char", "rich-text", "rtd", "color-stk", "out", "text", "s-idx",
    "pos", "v", "l", "cur", "pos1", "col", "cols", "nested", "color", "f-args", "style!", "style",
    "tail-idx?", "push-color", "pop-color", "close-colors", "pop-all", "optimize", "rtd-layout",
    "line-height?", "line-count?", "metrics?", "set-flag", "find-flag?", "debug-info?",
    "on-face-deep-change*", "link-tabs-to-parent", "link-sub-to-parent", "update-font-faces",
    "face!", "face", "offset", "image", "menu", "enabled?", "visible?", "selected", "flags",
    "pane", "rate", "edge", "para", "font", "actors", "draw", "font!", "angle", "anti-alias?",
    "shadow", "para!", "origin", "padding", "scroll", "align", "v-align", "wrap?", "scroller!",
    "position", "page-size", "min-size", "max-size", "vertical?", "screens", "event-port",
    "metrics", "screen-size", "dpi", "paddings", "margins", "def-heights", "fixed-heights",
    "misc", "colors", "fonts", "fixed", "sans-serif", "serif", "RUR", "handlers", "evt-names",
    "capture-events", "capturing?", "auto-sync?", "silent?", "GPU?", "TUI-helpers",
    "check-color-support", "focused?", "widget-data", "set-face-ui", "make-progress-ui",
    "make-text-list-ui", "make-checkbox-ui", "make-radio-ui", "get-files", "request-file",
    "request-dir", "mouse-event?", "make-null-handle", "fetch-all-screens", "all-windows-closed?",
    "refresh-screens", "get-screen-size", "on-change-facet", "update-text", "update-font",
    "update-para", "destroy-view", "detach-image", "update-view", "refresh-window", "redraw",
    "show-window", "make-view", "draw-image", "draw-face", "do-event-loop", "exit-event-loop",
    "request-font", "text-box-metrics", "update-scroller", "set-dark-mode", "support-dark-mode?",
    "toggle-GPU", "init", "product", "styles", "extras", "GUI-rules", "processors", "count-faces",
    "cancel-captions", "color-backgrounds", "color-tabpanel-children", "OK-Cancel", "general",
    "process", "spacing", "pos-size!", "containers", "default-font", "opts-proto", "size-x",
    "now?", "process-reactors", "opt-as-integer", "calc-size", "align-faces",
    "resize-child-panels", "clean-style", "process-draw", "preset-focus", "add-option",
    "add-flag", "add-bounds", "fetch-value", "fetch-argument", "fetch-expr", "fetch-options",
    "make-actor", "layout", "do-events", "stop-events", "do-actor", "unview", "center-face",
    "make-face", "dump-face", "do-no-sync", "get-scroller", "get-face-pane", "get-focusable",
    "insert-event-func", "remove-event-func", "set-focus", "foreach-face", "alert", "dragging",
    "radio", "reactors", "field-sync", "esc", "history", "kaz-complete-ctx", "has-common-part?",
    "common-substr", "kaz-complete-path", "kaz-complete-file", "complete-input",
    "kaz-complete-input", "_set-buffer-history", "_read-input", "_terminate-console", "ask",
    "input", "input-stdin", "read-stdin", "help-ctx", "DOC_SEP", "DEF_SEP", "NO_DOC",
    "HELP_ARG_COL_SIZE", "HELP_TYPE_COL_SIZE", "HELP_COL_1_SIZE", "RT_MARGIN", "DENT_1", "DENT_2",
    "NON_CONSOLE_SIZE", "output-buffer", "_print", "_prin", "a-an", "as-arg-col", "as-col-1",
    "as-type-col", "dot-str", "ellipsize-at", "VAL_FORM_LIMIT", "fmt", "form-value",
    "get-sys-words", "longest-word", "set?", "value-is-type-str", "word-is-value-str", "arg-info",
    "doc-string", "ext-word!", "ext-word?", "func-spec-words", "func-spec-ctx", "func-spec",
    "desc", "attr", "params", "refinements", "locals", "returns", "param-frame-proto",
    "refinement-frame-proto", "push-param-frame", "push-refinement-frame", "parse-func-spec",
    "HELP-USAGE", "show-datatype-help", "form-param", "print-param", "show-function-help",
    "show-map-help", "show-object-help", "help", "?", "help-string", "fetch-help", "source",
    "what", "about", "def-prompt", "def-result", "prompt", "result", "catch?", "delimiters",
    "gui?", "read-argument", "delimiter-map", "delimiter-lex", "check-delimiters", "try-do",
    "line", "buffer", "cue", "mode", "mono", "eval-command", "run", "launch", "list-dir", "ls",
    "ll", "pwd", "cd", "dir", "q", "cli-console-ctx", "settings", "cfg-dir", "cfg-path", "cfg",
    "apply-cfg", "save-cfg", "load-cfg", "_save-cfg", "class", "values", "else", "series",
    "pattern", "operator", "select-key*", "codec", "mime", "Content-Type", "length", "k", "keep",
    "flag", "so", "MD5", "timezone", "i", "frm", "value", "appended", "only", "owned", "p", "obj",
    "events?", "f", "x", "field", "reaction", "url-obj", "halt-request", "res", "macro", "word",
    "item", "left", "f-arity", "|", "rule", "w", "frame", "end", "fetch", "block-name",
    "saved-frame", "anon", "entry", "cnt", "duration", "index", "key", "refs", "out-map", "str",
    "bin", "point", "y", "A", "B", "A1", "B2", "B1", "A2", "d", "screen", "handles", "_", "bold",
    "italic", "underline", "strike", "backdrop", "gui-console-ctx", "box", "win", "caret",
    "owner", "moved", "faces", "window", "modal", "tab-panel", "default", "new", "self", "sync",
    "detect", "event", "handler", "result2", "with", "stop", "svs", "xp", "older", "font-fixed",
    "font-sans-serif", "font-serif", "silent", "silenced", "blk", "later?", "txt", "drop-list",
    "scroller", "min-sz", "area", "across", "middle", "below", "center", "at-offset", "mar",
    "tmpl", "opts", "on-drag-start", "panel", "default-actor", "styled", "template", "base", "oi",
    "face-font", "b", "sz", "local", "top", "svmp", "action", "part", "on-create", "on-created",
    "svv", "model", "no-skip", "r", "ok", "drag-on", "all-over", "drag-start", "bounds", "over",
    "away?", "mid-down", "down", "drag-info", "drag", "key-down", "control", "focusable",
    "owned-faces", "SHIFT", "opt", "prev", "w1", "file", "t", "val", "cur-frame", "param",
    "fn-as-obj", "rec", "map-word", "map", "obj-word", "plt", "arch", "Kaz", "for", "built",
    "src", "back2", "err", "other", "buffer-lines"};

// Each name as its length (one byte) and its bytes, one after the other.
constexpr std::size_t packed_size() {
  // Counts the bytes the packed form needs: one length byte per name plus the name's own bytes,
  // with no terminator or padding between names. For the first two names, "datatype!" gives 1 + 9
  // = 10 and "make" gives 1 + 4 = 5, so together they take 15 bytes. The sum runs while compiling,
  // because it sizes the array in packed_words. It must count exactly what pack writes: a shorter
  // count would make pack write past the array, which is an error during constant evaluation, and
  // a longer one would leave zero bytes at the end that make_builtin_words would read as empty
  // names.
  std::size_t n = 0;
  // Each name adds its byte count as held in the string_view, not its character count, which is
  // the same value pack later stores as that name's length byte.
  for (std::string_view w : builtin_words) n += 1 + w.size();
  // The result is at least one byte per name, since pack refuses empty names. With an empty list
  // it would be 0, and a zero-sized array is not allowed in standard C++.
  return n;
}

// The byte array is wrapped in a struct so that a constexpr function can build it and return it by
// value, which a bare array cannot be.
struct packed_words {
  // No byte is reserved beyond the names: there is no trailing null, so sizeof bytes is exactly
  // packed_size() and is the end that make_builtin_words walks up to.
  char bytes[packed_size()];
};

// Lays out every name in list order as a length byte followed by the name's bytes. With
// "datatype!" then "make", byte 0 holds 9, bytes 1 to 9 hold the name, byte 10 holds 4, bytes 11
// to 14 hold "make", and the next name starts at 15. Its one use is the constexpr variable below,
// so all of this happens while compiling, and only the finished bytes are left for start-up to
// read.
constexpr packed_words pack() {
  // Value-initialized so the object is fully initialized, as the result of a constant evaluation
  // must be. The loop then overwrites every byte, because packed_size counted each one.
  packed_words p{};
  // This is the write cursor. After the loop it equals packed_size(), since both functions add 1 +
  // size for each name in the same order.
  std::size_t at = 0;
  for (std::string_view w : builtin_words) {
    // A single byte holds the length, so a name may run from 1 to 255 bytes. An empty name is
    // refused as well, even though a zero byte could encode it. Here the throw can only be reached
    // during constant evaluation, where throwing is not allowed, so a bad entry stops the build at
    // the definition of packed instead of failing at start-up.
    if (w.empty() || w.size() > 255) throw "a built-in word's name takes one to 255 bytes";
    // On targets where char is signed, a length above 127 is stored as a negative char. The reader
    // recovers the length by reading the byte through uint8_t.
    p.bytes[at++] = static_cast<char>(w.size());
    // Bytes are copied as they are, so a name with multi-byte characters counts its bytes, not its
    // characters, against the 255 limit.
    for (char c : w) p.bytes[at++] = c;
  }
  // Entries are not checked for repeats or for order. Each one is packed exactly where it stands
  // in builtin_words, and make_builtin_words hands each one to intern_global in that same
  // position.
  return p;
}

// Because the variable is constexpr, pack must finish during compilation, and any throw inside it
// becomes a compile error here. The variable lives in the unnamed namespace, so nothing outside
// this file can reach it.
constexpr packed_words packed = pack();

}  // namespace

// Walks the packed bytes once, front to back, turning each length-prefixed name back into a view
// and interning it in the global context, so the names enter that context in list order. The
// function reads only data fixed at compile time. Each symbol is made from a view that points into
// packed, not from a null-terminated copy made by this function.
void make_builtin_words() {
  // The same cell is passed to every intern_global call, and this function never reads it
  // afterwards.
  cell word;
  // The cursor always lands on a length byte: it starts at 0 and each step moves past one length
  // byte and the n bytes after it, which is exactly how pack laid them out. It therefore ends
  // equal to sizeof packed.bytes, and for the first two names it goes 0, 10, 15.
  for (std::size_t at = 0; at < sizeof packed.bytes;) {
    // The byte is read through uint8_t so that a length from 128 to 255, held in a signed char as
    // a negative value, comes back as that length instead of a huge size_t.
    std::size_t n = static_cast<uint8_t>(packed.bytes[at]);
    // The view covers n bytes starting just after the length byte and carries its own length,
    // since the bytes have no terminator. For "make" at offset 10, the view starts at byte 11 and
    // spans 4 bytes.
    context::intern_global(symbol::make(std::string_view(packed.bytes + at + 1, n)), &word);
    // Steps over the length byte and the name together. If packing and this step ever disagreed,
    // the next length would be read from the middle of a name.
    at += 1 + n;
  }
}

}  // namespace kaz::library
