// progsasm: assembles our own game logic text into a progs file.
// usage: progsasm SOURCE OUTPUT
//
// The text, line by line ("; comment" or "// comment" to the end of a line):
//
//   crc 65093                 the system-definition word: 65093 (extended, the default)
//                             or 5927 (classic); both use the same engine layout
//   version 6                 the header's version word (never checked)
//   file "game.qasm"          the file name stored with every function (default: SOURCE)
//
//   global [saved] TYPE NAME [= VALUE]
//                             a global; "saved" marks it for save games. TYPE is one of
//                             void string float vector entity field function pointer.
//                             VALUE: a number, "text", 'x y z', a function or field name
//   field TYPE NAME [@ WORD]  an entity field, after the engine's 112 words unless a word
//                             is given (the engine leaves words 61, 66, 75, 79-81, 90, 91
//                             and 100-108 to the game)
//   builtin NAME #N [(TYPE, ...)]
//                             engine builtin number N under a name
//   set GLOBAL VALUE          the initial value of a global that exists, for example
//                             "set start_frame_func StartFrame" for the nine functions
//                             the server calls (start_frame_func, player_pre_think_func,
//                             player_post_think_func, client_kill_func, client_connect_func,
//                             put_client_in_server_func, client_disconnect_func,
//                             set_new_parms_func, set_change_parms_func)
//
//   function NAME(TYPE NAME, ...)
//       local TYPE NAME       a local word (or three for a vector), anywhere in the body
//   label:                    a jump target; an instruction may follow on the same line
//       INSTRUCTION
//   end                       a DONE is added when the body does not end in one
//
// Names, globals, fields and functions may be used before the line that declares them.
// The engine's globals and fields are declared already, under the names of the tables in
// tests/support/progs_builder.cpp (self, other, time, map_name, ..., and the fields
// model_index, origin, angles, classname, model, health, think, next_think, spawnflags, ...).
//
// Operands: a parameter, local or global name; "return" (word 1) or parm0-parm7 (words 4,
// 7, ..., 25); a number, "text" or 'x y z' (a constant is made); @N for global word N.
// The engine's entity values are numbers by their names wherever a number may stand
// (MOVETYPE_WALK, SOLID_BSP, FL_ONGROUND, EF_DIMLIGHT, SPAWNFLAG_NOT_EASY, DAMAGE_AIM, ...).
// A field name as an operand is its global, which holds the field's offset. Jump operands
// are a label, or a signed statement offset (+1 is the next statement).
//
// Instructions: every opcode by its name, with operands a, b, c (result last):
//   mul_f mul_v mul_fv mul_vf div add_f add_v sub_f sub_v
//   eq_f eq_v eq_s eq_e eq_fnc ne_f ne_v ne_s ne_e ne_fnc le ge lt gt
//   load_f load_v load_s load_ent load_fld load_fnc address
//   store_f store_v store_s store_ent store_fld store_fnc
//   storep_f storep_v storep_s storep_ent storep_fld storep_fnc
//   not_f not_v not_s not_ent not_fnc and or bitand bitor
//   if COND, LABEL   ifnot COND, LABEL   goto LABEL   done   call0-call8 FUNCTION
//   op N a, b, c              any opcode by number (bad ones too, for tests)
// and these, which pick the opcode from the types:
//   load ENT.FIELD, DEST      DEST = the field of entity ENT
//   store SOURCE, DEST        DEST a name, or ENT.FIELD (ADDRESS then STOREP)
//   call FUNC [ARG, ...] [-> DEST]
//                             FUNC a name or #N for builtin N; the arguments go to the
//                             parameter slots; "-> DEST" stores the result
//   return [VALUE]            RETURN VALUE (its three words become the result)
//   state FRAME, FUNCTION     self.next_think = time + 0.1, self.frame, self.think
//
// Example:
//   builtin dprint #25 (string)
//   global float counter
//   function count(float step)
//       add_f counter, step, counter
//       return counter
//   end
//   function worldspawn()
//       call dprint "hello\n"
//       call count 2 -> counter
//   end
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/progs_builder.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: progsasm SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "progsasm: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        ProgsBuilder builder;
        Progs_AssembleInto(&builder, text.str(), std::filesystem::path(argv[1]).filename().string());
        builder.Write(argv[2]);
    } catch (const ProgsError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
