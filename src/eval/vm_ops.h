// The loop's operations and their operand counts (included with VM_OP defined). Operand kinds:
// k a constant's index, i a local slot, s a value slot (code::slots), site a hand-over site,
// pc an operation's index in the code, mask an argument's datatypes (code::masks), r a
// register, kind an operand's kind (operand::k, l, g or w) with its index x, cond a
// conditional's kind (control_inline's), fast an inline operation (fast_paths). An operation
// of two leaf operands comes in variants for the commonest kinds of its operands (_LK: a local
// and a constant, L local, K constant, G value slot, I an integer in the operation), the plain
// one taking any.
#define VM_OP_KINDS(name, n)                                                               \
  VM_OP(name, n) VM_OP(name##_LK, n) VM_OP(name##_LL, n) VM_OP(name##_GK, n)                \
  VM_OP(name##_GL, n) VM_OP(name##_LG, n) VM_OP(name##_GG, n) VM_OP(name##_LI, n)           \
  VM_OP(name##_GI, n)
VM_OP(OPEN_BODY, 2)      // kblock start: the body's <body> frame and link; the poll
VM_OP(OPEN_BODY_JUMP, 3) // kblock start pc: the same, then on at pc
VM_OP(BODY_RETURN, 0)    // the body's frame closed to the result slot, unlinked; RETURN
VM_OP(RETURN, 0)         // the activation's end: back to the caller, or out of the loop
VM_OP(LINK_STMT, 2)      // kblock start: a branch's link, the frame emptied
VM_OP(STMT, 1)           // pos: a statement begins: the frame emptied, its position linked
VM_OP(JUMP, 1)           // pc
VM_OP(ROUND_JUMP, 1)     // pc: a loop code's next round, the code built again first where it
                         // left calls to the interpreter (its round then at ROUND_PC)
VM_OP(HANDOVER, 1)       // site: the interpreter takes it from there
VM_OP(BLOCK_INTERP, 2)   // kblock site: a block without compiled statements, the interpreter's
VM_OP(PUSH_K, 1)         // k
VM_OP(PUSH_KS, 1)        // k: a constant the same in every copy, read from code::ks
VM_OP(PUSH_L, 2)         // i site: a local's plain value (else the site)
VM_OP(PUSH_GET_L, 1)     // i: a local's value, whatever it holds (a get-word's)
VM_OP(PUSH_G, 2)         // s site
VM_OP(PUSH_W, 2)         // kword site: a word's plain value read the generic way
VM_OP(PUSH_R, 1)         // r
VM_OP(AFTER_L, 2)        // i site: the word after holds no operator (else the site)
VM_OP(AFTER_G, 2)        // s site
VM_OP(AFTER_W, 2)        // kword site: the same of a word read the generic way
VM_OP(GUARD, 4)          // site kword kfn watched: the word still holds the function
VM_OP_KINDS(PAIR, 6)     // fast kind x kind x pc: two numbers' operation pushed, on at pc
VM_OP(STEP_LEAF, 9)      // site fast kname kfn kind x name mask: an operator with a leaf
                         // right operand (name: its word's symbol and context, for its frame;
                         // mask: the types its left operand may have, other than numbers)
VM_OP(STEP_OPEN, 7)      // site fast kname kfn name mask: the operator's frame over its left
                         // operand
VM_OP(STEP_CLOSE, 4)     // site fast kname kfn: the operation on both operands, frame closed
VM_OP(CALL_OPEN, 4)      // kfn name bits: the placeholder and the call's frame
VM_OP(CALL_OPEN_K, 3)    // kfn kname bits: the same, its name the word K[kname] (one bound to
                         // a context of a function or object, which a method's copy renames)
VM_OP(ARG, 4)            // kind x mask site: a leaf argument pushed and its type checked
VM_OP(ARG_L, 4)          // the same of a local
VM_OP(ARG_K, 4)          // the same of a constant
VM_OP(ARG_G, 4)          // the same of a global's cached slot
VM_OP(ARG_L_AL, 6)       // i site j site2 mask site3: a local's argument followed by a local's
                         // word: pushed (else site), that word holding no operator (else site2),
                         // its type checked (site3: the call's)
VM_OP_KINDS(ARG_PAIR, 7) // fast kind x kind x mask pc: two numbers' operation as an argument,
                         // on at pc (else the general way that follows)
VM_OP(ARG_CHECK, 2)      // mask site: the argument just pushed has a type the call takes
VM_OP(SLOTS, 2)          // kslots n: a function!'s slots after its fixed arguments, from their
                         // template (n constants from kslots: refinements and locals)
VM_OP(REF_ARG, 7)        // slot kind x mask word site pc: its argument's quiet value into its
                         // slot, its type checked (word: its place among the spec's words);
                         // else pc
VM_OP(REF_FAIL, 2)       // fixed site: the slots dropped, the call bound by the interpreter
VM_OP(CALL_REF, 9)       // slot kind x mask word site kslots n pc: a path call's one refinement
                         // argument that is no constant: the template pushed (as CALL_FUNC_R),
                         // the argument written into its slot (as REF_ARG), the call entered
                         // with CALL_FUNC0's operands at pc; else on (the interpreter binds)
VM_OP(CALL_NATIVE, 2)    // kfn site: a native's, action's or routine's call, its result placed
VM_OP(REF_PUSH, 6)       // kind x mask word site pc: a native's refinement's argument, a quiet
                         // value, pushed and its type checked (word: its place among the
                         // spec's words; site: the call's for its error); else pc
VM_OP(CALL_REFS, 3)      // kfn krefs site: a native's or action's call with the refinements
                         // code::refs gives from krefs on (as CALL_NATIVE); or reduce's of a
                         // block of locals, as the table there describes it (reduce_locals)
VM_OP(CALL_FUNC, 6)      // kfn call kslots n - site: a function!'s call, its slots pushed first
                         // (as SLOTS)
VM_OP(CALL_FUNC_R, 6)    // as CALL_FUNC where the template holds a refinement's argument: the
                         // room checked for one cell more (the binder pushes it before its slot)
VM_OP(CALL_FUNC0, 6)     // the same where no slot is pushed (its arguments are all its slots)
VM_OP(METHOD_OPEN, 9)    // kind x kpath field kfn name site call: the function an object's
                         // field holds (kind x: the path's head word; field: its cache), of
                         // kfn's spec, as the placeholder, and the call's frame (else the site;
                         // call: its CALL_METHOD's call site, where another copy's code is put)
VM_OP(CALL_OPEN_L, 5)    // i kfn name site: the function! a local holds, kfn or one of its
                         // shape, as the placeholder, and the call's frame (else the site)
VM_OP(CALL_METHOD, 6)    // kfn call kslots n m site: as CALL_FUNC, the function the
                         // placeholder's (m: the constant arguments in front of its slots)
VM_OP_KINDS(Q_PAIR, 7)   // r fast kind x kind x pc: into a register where both are numbers
VM_OP(Q_REM_LI, 7)       // as Q_PAIR_LI where the operation is a remainder by a positive integer
VM_OP(Q_REM_GI, 7)       // the same of a value slot
VM_OP(Q_LEAF, 4)         // r kind x pc: a leaf's plain value into a register (else pc)
VM_OP(Q_LEAF_L, 4)       // the same of a local
VM_OP(Q_LEAF_G, 4)       // the same of a value slot
VM_OP(Q_LEAF_W, 4)       // the same of a word read the generic way
VM_OP(Q_OP, 5)           // r fast kind x pc: a register's number and another's operation into it
VM_OP(Q_OP_R, 5)         // the same with another register
VM_OP(Q_OP_K, 5)         // the same with a constant
VM_OP(Q_PATH, 6)         // r kpath kind x field pc: a path of two elements read without its
                         // walk into a register (kind x: its head word; field: its cache)
VM_OP(PATH_READ, 5)      // kpath kind x field site: the same, pushed (else the site)
VM_OP(SET_PATH, 5)       // kpath kind x field pc: register 0 set as an object's field (else pc:
                         // a handler to run, or a write the watches would count)
VM_OP(Q_ROUTINE, 4)      // r number mask pc: a pure routine run on register r, its argument
                         // (else pc, where the routine does not take it)
VM_OP(Q_TEST, 3)         // r truth pc: register r's value true (truth 1) or false (0): on at pc
VM_OP(Q_AFTER, 3)        // kind x pc: the word after holds no operator (else pc)
VM_OP(Q_AFTER_L, 3)      // the same of a local
VM_OP(Q_AFTER_G, 3)      // the same of a value slot
VM_OP(Q_SELECT, 5)       // cond mask pc2 pcnone pccall: a conditional's outcome from register 0
VM_OP(Q_SELECT_L, 7)     // cond mask pc2 pcnone pccall i pcfail: the same on a local's plain value
                         // (else pcfail), put in register 0
VM_OP_KINDS(Q_IF, 11)    // cond fast kind x kind x mask pc2 pcnone pccall pcfail: the same
                         // with the condition two numbers' operation (else pcfail)
VM_OP(Q_SET_L, 4)        // r kind x pc: a set-word's quiet value written into a local
VM_OP(Q_SET_G, 4)        // the same into a value slot (one holding a function: pc)
VM_OP_KINDS(Q_SET_PAIR, 8) // fast kind x kind x tkind t pc: a set-word of two numbers'
                         // operation: into a local or a value slot (tkind t: one holding a
                         // function takes pc) and register 0 (else pc, nothing set)
VM_OP(Q_SET_PAIR_LR, 8)  // the same with a local and a register
VM_OP(Q_SET_PAIR_GR, 8)  // the same with a value slot and a register
VM_OP(Q_INC_L, 3)        // i delta pc: a set-word adding an integer to its own local's integer
                         // (into the local; else pc, nothing set)
VM_OP(Q_INC_G, 3)        // s delta pc: the same of a value slot
VM_OP(Q_INC_L0, 3)       // the same of a local, the value into register 0 too
VM_OP(Q_INC_G0, 3)       // the same of a value slot, the value into register 0 too
VM_OP(Q_INC_LV, 3)       // the same of a local, the value the frame's too (RESULT_R's)
VM_OP(Q_INC_GV, 3)       // the same of a value slot, the value the frame's too
VM_OP(Q_ACC_L, 4)        // i r fast pc: a set-word adding (or subtracting) a register's integer
                         // to its own local's (into the local; else pc; r: 1, as built)
VM_OP(Q_ACC_G, 4)        // s r fast pc: the same of a value slot
VM_OP(Q_ACC_L0, 4)       // the same of a local, the value into register 0 too
VM_OP(Q_ACC_G0, 4)       // the same of a value slot, the value into register 0 too
VM_OP(Q_ACC_LV, 4)       // the same of a local, the value the frame's too (RESULT_R's)
VM_OP(Q_ACC_GV, 4)       // the same of a value slot, the value the frame's too
VM_OP(Q_ACC_LL, 4)       // i j fast pc: Q_ACC_L of a local's value read in place (j: the local)
VM_OP(Q_ACC_LG, 4)       // i s fast pc: the same of a value slot's value
VM_OP(Q_ACC_GL, 4)       // s j fast pc: Q_ACC_G of a local's value read in place
VM_OP(Q_ACC_GG, 4)       // s s fast pc: the same of a value slot's value
VM_OP(Q_SET_F, 6)        // r kword s field bit pc: the same into an object's field (its
                         // handler's, or a function's slot: pc); bit: its word's (a mask) in
                         // the field site its code's sets of that context share
VM_OP(RESULT_R, 1)       // r: a quiet body's value into the function's result slot
VM_OP(RETURN_Q, 3)       // kind x pc: a leaf's plain value as the body's, RETURN (else pc)
VM_OP(COND_CALL_Q, 5)    // kfn name mask site: a conditional's call with register 0 its
                         // condition
VM_OP(COND_GO, 4)        // cond kfn pc2 pcend: the conditional's native call: its branch
VM_OP(COND_GO_PUSH, 6)   // cond kfn kblock1 kblock2 pc2 pcend: the same, its blocks pushed
VM_OP(BRANCH_END, 2)     // linked pc: a branch's end: the conditional's frame closed
VM_OP(PAREN_OPEN, 2)     // kblock start: a paren's <body> frame and link
VM_OP(PAREN_CALL_OPEN, 7) // kblock start (CALL_OPEN) kfn name bits: a paren's PAREN_OPEN and
                         // the CALL_OPEN after it in one (written over the first when the code
                         // is built: a jump to the second runs it alone)
VM_OP(ALL_STEP, 3)       // any pcend last: all's or any's value just pushed tested: where it
                         // decides, or it is the last, the native's frame closed with its result
                         // and on at pcend; else it is dropped
VM_OP(CASE_END, 0)       // case's branch run: its value the native's, whose frame is closed
VM_OP(PAREN_FRAME, 0)    // a paren's frame (its block the interpreter's)
VM_OP(PAREN_CLOSE, 1)    // linked
VM_OP(SET_OPEN, 1)       // kword: a set-word's frame named by its word, the word in it (under its
                         // value)
VM_OP(SET_CLOSE, 4)      // kind x kword site: the word set from its operand, the value in the
                         // word's place, the frame closed
VM_OP(SET_FIELD_CLOSE, 5) // s kword field bit site: the same of an object's field (value slot s)
VM_OP(CALL_LOG, 1)       // kfn: the observation log's line of a native's entry (an inline loop's)
VM_OP(NATIVE_END, 1)     // site: a loop native's frame closed, its result in its
                         // placeholder's place, the code checked
VM_OP(LOOP, 6)           // kind pcnone pcbreak pccontinue pccond pccondend: a loop begins: its
                         // arguments taken from the native's, its frame opened (pcnone: none
                         // runs; while: its condition's operations from pccond to pccondend)
VM_OP(COUNT, 1)          // pcend: loop's rounds counted
VM_OP(COUNT_ROUND, 3)    // pcend pcblock pcround: loop's quiet round's end: the next one counted
                         // (none left: pcend), polled and checked (where either has work: its
                         // BLOCK_QUIET at pcblock), its statements at pcround
VM_OP(REPEAT_SET, 1)     // pcend: repeat's word set to the next round's number
VM_OP(REPEAT_ROUND, 3)   // pcend pcblock pcround: the same at a quiet round's end, the next
                         // round polled and checked (as COUNT_ROUND)
VM_OP(FOREACH_STEP, 1)   // pcend: foreach's words set from its series' next values
VM_OP(FOREACH_ROUND, 3)  // pcend pcblock pcround: the same at a quiet round's end, the next
                         // round polled and checked (as COUNT_ROUND)
VM_OP(FORALL_TEST, 1)    // pcend: forall's word's series not at its tail
VM_OP(FORALL_NEXT, 0)    // forall's word's series one further
VM_OP(FORALL_END, 0)     // forall's word set back to where it began
VM_OP_KINDS(WHILE_IF, 8) // fast kind x kind x pcgeneral pcend pcround: while's condition,
                         // two numbers' operation, true: on at pcround (a quiet round's
                         // statements, its poll and check made here), else pcend (pcgeneral:
                         // its block's way, where it is no such operation or the round must
                         // poll or check)
VM_OP(WHILE_LT_LI, 8)    // as WHILE_IF_LI where the operation is an ordering (lesser, lesser or
VM_OP(WHILE_LT_GI, 8)    // equal, greater, greater or equal) of a local's or a value slot's
VM_OP(WHILE_LE_LI, 8)    // integer and the operation's integer, the comparison the operation's
VM_OP(WHILE_LE_GI, 8)    // own (any other left operand: WHILE_IF's way)
VM_OP(WHILE_GT_LI, 8)
VM_OP(WHILE_GT_GI, 8)
VM_OP(WHILE_GE_LI, 8)
VM_OP(WHILE_GE_GI, 8)
VM_OP(WHILE_LT_LL, 8)    // the same of two locals' or two value slots' integers
VM_OP(WHILE_LT_GG, 8)
VM_OP(WHILE_LE_LL, 8)
VM_OP(WHILE_LE_GG, 8)
VM_OP(WHILE_GT_LL, 8)
VM_OP(WHILE_GT_GG, 8)
VM_OP(WHILE_GE_LL, 8)
VM_OP(WHILE_GE_GG, 8)
VM_OP(WHILE_TEST, 1)     // pcend: while's condition not true: the end
VM_OP(UNTIL_TEST, 1)     // pcround: until's body's value not true: the next round
VM_OP(BLOCK_ROUND, 3)    // kblock start pcafter: a loop block's round: the frame emptied, the
                         // poll, then the block linked, or the interpreter's where the code no
                         // longer holds (then on at pcafter)
VM_OP(BLOCK_INTERP_ROUND, 1)  // kblock: the same for a block without compiled statements
VM_OP(BLOCK_QUIET, 2)    // kblock pcafter: the same for a block of quiet statements (no link)
VM_OP(UNLINK, 0)
VM_OP(BREAK_VALUE, 1)    // pc: a break's value as the loop's (then on at pc)
VM_OP(CONTINUE_UNSET, 1) // pc: a continued round's value unset! (then on at pc)
VM_OP(LOOP_END, 1)       // unset: the loop's frame closed: its value the native's (or unset!)
#undef VM_OP_KINDS
