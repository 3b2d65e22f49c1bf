// The loop's operations and their operand counts (included with VM_OP defined). Operand kinds:
// k a constant's index, i a local slot, s a value slot (code::slots), site a hand-over site,
// pc an operation's index in the code, mask an argument's datatypes (code::masks), r a
// register, kind an operand's kind (operand::k, l or g) with its index.
VM_OP(OPEN_BODY, 2)    // kblock start: the body's <body> frame, its link; polls
VM_OP(BODY_END, 0)     // the body's frame closed to the result slot, its link taken off
VM_OP(RETURN, 0)       // the activation's end: back to the caller, or out of the loop
VM_OP(LINK, 2)         // kblock start: a block's link to the chain
VM_OP(UNLINK, 0)
VM_OP(STMT, 1)         // pos: a statement begins: the frame emptied, its position linked
VM_OP(JUMP, 1)         // pc
VM_OP(HANDOVER, 1)     // site: the interpreter takes it from there
VM_OP(BLOCK_INTERP, 2) // kblock site: a block without compiled statements, the interpreter's
VM_OP(PUSH_K, 1)       // k
VM_OP(PUSH_L, 2)       // i site: a local's plain value (else the site)
VM_OP(PUSH_G, 2)       // s site
VM_OP(PUSH_R, 1)       // r
VM_OP(AFTER_L, 2)      // i site: the word after holds no operator (else the site)
VM_OP(AFTER_G, 2)      // s site
VM_OP(GUARD, 4)        // site kword kfn watched: the word still holds the function (else the site)
VM_OP(PAIR, 6)         // fast kindl l kindr r pc: two numbers' operation pushed (else pc)
VM_OP(STEP_LEAF, 6)    // site fast kname kfn kind x: an operator with a leaf right operand
VM_OP(STEP_OPEN, 4)    // site fast kname kfn: the operator's frame over its left operand
VM_OP(STEP_CLOSE, 4)   // site fast kname kfn: the operation on both operands, its frame closed
VM_OP(CALL_OPEN, 3)    // kfn kname bits: the placeholder and the call's frame
VM_OP(ARG, 4)          // kind x mask site: a leaf argument pushed and its type checked
VM_OP(ARG_CHECK, 2)    // mask site: the argument just pushed has a type the call takes
VM_OP(CALL_NATIVE, 2)  // kfn site: a native's, action's or routine's call, its result placed
VM_OP(CALL_FUNC, 6)    // kfn call slots rslots falses site: a function!'s call
VM_OP(Q_PAIR, 7)       // r fast kindl l kindr r pc: into a register where both are numbers
VM_OP(Q_LEAF, 4)       // r kind x pc: a leaf's plain value into a register (else pc)
VM_OP(Q_AFTER, 3)      // kind x pc: the word after holds no operator (else pc)
VM_OP(Q_SELECT, 5)     // cond mask pc2 pcnone pccall: a conditional's outcome taken quietly
VM_OP(Q_SET, 4)        // r kind x pc: a set-word's quiet value written (a slot holding a function: pc)
VM_OP(RESULT_R, 1)     // r: a quiet body's value into the function's result slot
VM_OP(COND_GO, 4)      // cond kfn pc2 pcend: the conditional's native call: its branch
VM_OP(COND_END, 0)     // the conditional's frame closed, its result placed
VM_OP(PAREN_OPEN, 0)   // a paren's <body> frame
VM_OP(PAREN_CLOSE, 0)
VM_OP(SET_OPEN, 1)     // kword: a set-word's frame
VM_OP(SET_CLOSE, 4)    // kind x kword site: the word set from its operand, the frame closed
