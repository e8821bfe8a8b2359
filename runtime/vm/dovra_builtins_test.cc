// The natives the VM runs itself; each row is an assembled program and what it leaves.
#include <memory>
#include <random>

#include "runtime/vm/testing/dovra_test_util.h"

namespace {

// call_native16 N calls native -(N+1).
const char kBuiltins[] = R"(
.equ B64_DECODE 213
.equ B64_ENCODE 212
.equ REPLACE 209
.equ GC 193
.equ ZERO 170
.equ ZERO1 169
.equ INT_PAIRS_ODD 168
.equ INT_PAIRS_EVEN 167
.equ REF_PAIRS_ODD 166
.equ REF_PAIRS_EVEN 165
.equ BYTES_LIT 164
.equ INTS_LIT 163
.equ REFS_LIT 162
.equ LOG 161
.equ VALUE_TO_STRING 160
.equ CAST 159
.equ BYTES_EQUAL 158
.equ BYTES_COPY 157
.equ NEW_BYTES 156
.equ BYTES_SET 155
.equ BYTES_SET_LENGTH 154
.equ BYTES_INDEX_OF 153
.equ BYTES_GET 152
.equ INTS_EQUAL 151
.equ INTS_COPY 150
.equ NEW_INTS 149
.equ INTS_SET 148
.equ INTS_SET_LENGTH 147
.equ INTS_INDEX_OF 146
.equ INTS_GET 145
.equ REFS_EQUAL 144
.equ REFS_COPY 143
.equ NEW_REFS 142
.equ REFS_SET 141
.equ REFS_SET_LENGTH 140
.equ REFS_INDEX_OF 139
.equ REFS_GET 138
.equ EXC_INIT 137
.equ SUBSTRING 136
.equ MATCHES_AT 135
.equ LENGTH 134
.equ LAST_INDEX_OF_CHAR 133
.equ INDEX_OF_CHAR 132
.equ INDEX_OF 131
.equ STRING_BYTES 130
.equ ENDS_WITH 129
.equ CONCAT 128
.equ COMPARE 127
.equ CHAR_AT 126
.equ FROM_BYTES 125
.equ LONG_TO_STRING 124
.equ INT_TO_STRING 123
.equ CHAR_TO_STRING 122
.string HELLO "h\xC3\xA9llo"
.string AE "a\xC3\xA9"
.string WORLD "h\xC3\xA9llo w\xC3\xB6rld"
.string WOR "W\xC3\xB6R"
.string LLO "llo"
.string ULLO "LLO"
.string LLOX "lloX"
.string HE "h\xC3\xA9"
.string AB "ab"
.string ABC "abc"
.string UABD "ABD"
.string UB "B"
.string AAB "aab"
.string X "x"
.string Y "y"
.string Z "z"
.string EMPTY ""
.string TWFU "TWFu"
.string TWEQ "TW=u"
.string TWSP "TW u"
.string CAT "cat"
.string MSG "msg"
.string N "n"
.string S "s"
.string O "o"
.class Animal super=Object fields=1
.class Dog super=Animal
)";

// One test body serves all the tables: each INSTANTIATE_TEST_SUITE_P line feeds the rows of its
// table to LeaveExpectedResults through GetParam, so a new case is a new row with its own name.
class Builtins : public testing::TestWithParam<SnippetCase> {};

// Each row gets a fresh TestVm, so no row sees another's heap or logs. The expected text takes one
// of several forms: the returned value ("int 5", a quoted String, an array), "exception: " with a
// code and message, or, after CAPTURE, the ints left on the stack after "I:" and the references
// after "R:", both in push order.
TEST_P(Builtins, LeaveExpectedResults) {
  TestVm t;
  // The row's code goes first, as the program's entry, and uses names that kBuiltins defines only
  // after it. The line break between them is needed because rows do not end in one, and a last
  // line such as a .handler directive would otherwise run into the first .equ.
  ASSERT_TRUE(t.Load(std::string(GetParam().body) + "\n" + kBuiltins));
  EXPECT_EQ(t.Run(), GetParam().expected) << GetParam().body;
}

// Makes the row's name the test's name in place of its index. googletest accepts only letters,
// digits and underscores here, and the names within one table must differ.
std::string CaseName(const testing::TestParamInfo<SnippetCase>& info) { return info.param.name; }

// A Long holds its high word in field 0 and its low word in field 1: 1 in field 0 alone is
// 4294967296, and -1 with -5 is -5. A null Long reads as "0". CHAR_TO_STRING refuses zero,
// surrogates, values above 0x10FFFF and code points ending in FFFE, such as 0x1FFFE. In Zeros the
// pushed 5 is missing from the result because ZERO1 takes one int and leaves 0 in its place, while
// ZERO takes nothing.
const SnippetCase kNumberTexts[] = {
    {"IntToStringOfMin", "push_s32 -2147483648 call_native16 INT_TO_STRING return_ref", "\"-2147483648\""},
    {"IntToString",
     "push_s16 42 call_native16 INT_TO_STRING push_0 call_native16 INT_TO_STRING "
     "call_native8 CAPTURE return",
     "I: | R: \"42\" \"0\""},
    {"LongToString",
     "push_null call_native16 LONG_TO_STRING "
     "new Long dup_ref push_m1 put_int_field 0 dup_ref push_s16 -5 put_int_field 1 call_native16 LONG_TO_STRING "
     "new Long dup_ref push_1 put_int_field 0 call_native16 LONG_TO_STRING call_native8 CAPTURE return",
     "I: | R: \"0\" \"-5\" \"4294967296\""},
    {"LongToStringOfExtremes",
     "new Long dup_ref push_s32 -2147483648 put_int_field 0 call_native16 LONG_TO_STRING "
     "new Long dup_ref push_s32 2147483647 put_int_field 0 dup_ref push_m1 put_int_field 1 "
     "call_native16 LONG_TO_STRING call_native8 CAPTURE return",
     "I: | R: \"-9223372036854775808\" \"9223372036854775807\""},
    {"CharToString",
     "push_s16 0x41 call_native16 CHAR_TO_STRING push_s16 0xE9 call_native16 CHAR_TO_STRING "
     "push_s32 0x1F600 call_native16 CHAR_TO_STRING call_native8 CAPTURE return",
     "I: | R: \"A\" \"\xC3\xA9\" \"\xF0\x9F\x98\x80\""},
    {"CharToStringOfZero", "push_0 call_native16 CHAR_TO_STRING return_ref", "exception: 32 Invalid unicode codepoint"},
    {"CharToStringOfSurrogate", "push_s32 0xD800 call_native16 CHAR_TO_STRING return_ref",
     "exception: 32 Invalid unicode codepoint"},
    {"CharToStringOfFFFE", "push_s32 0x1FFFE call_native16 CHAR_TO_STRING return_ref",
     "exception: 32 Invalid unicode codepoint"},
    {"CharToStringAboveUnicode", "push_s32 0x110000 call_native16 CHAR_TO_STRING return_ref",
     "exception: 32 Invalid unicode codepoint"},
    {"Zeros", "call_native16 ZERO push_5 call_native16 ZERO1 call_native8 CAPTURE return", "I: 0 0 | R:"},
};
INSTANTIATE_TEST_SUITE_P(NumberTexts, Builtins, testing::ValuesIn(kNumberTexts), CaseName);

// The receiver is pushed last, after the arguments, and indexes count characters, not bytes: AE is
// three bytes but its max is 2. COMPARE gives the difference at the first unequal character, 'a' -
// 'B' = 97 - 66 = 31, or else of the lengths, 2 - 3 = -1. INDEX_OF and MATCHES_AT treat a negative
// start as 0, so -9 and -5 still find HE. An empty needle is found at its start index, yet
// MATCHES_AT fails at 10, beyond the text's end. The bytes C0 80 are an overlong form, so
// FROM_BYTES rejects them.
const SnippetCase kStrings[] = {
    {"LengthCountsCharacters", "load_string HELLO call_native16 LENGTH return_int", "int 5"},
    {"LengthOfNull", "push_null call_native16 LENGTH return_int", "exception: 28 Null pointer exception"},
    {"CharAt",
     "push_1 load_string AE call_native16 CHAR_AT push_0 load_string AE call_native16 CHAR_AT "
     "call_native8 CAPTURE return",
     "I: 233 97 | R:"},
    {"CharAtPastTheEnd", "push_2 load_string AE call_native16 CHAR_AT return_int",
     "exception: 31 String index out of bounds: 2 max: 2"},
    {"CharAtNegative", "push_m1 load_string AE call_native16 CHAR_AT return_int",
     "exception: 31 String index out of bounds: -1 max: 2"},
    {"Substring",
     "push_1 push_3 load_string HELLO call_native16 SUBSTRING push_0 push_5 load_string HELLO "
     "call_native16 SUBSTRING push_5 push_5 load_string HELLO call_native16 SUBSTRING call_native8 CAPTURE return",
     "I: | R: \"\xC3\xA9l\" \"h\xC3\xA9llo\" \"\""},
    {"SubstringBadBegin", "push_m1 push_2 load_string HELLO call_native16 SUBSTRING return_ref",
     "exception: 26 Illegal argument"},
    {"SubstringEndBeforeBegin", "push_3 push_2 load_string HELLO call_native16 SUBSTRING return_ref",
     "exception: 26 Illegal argument"},
    {"SubstringPastTheEnd", "push_0 push_s16 6 load_string HELLO call_native16 SUBSTRING return_ref",
     "exception: 31 String index out of bounds"},
    {"ConcatReceiverFirst", "load_string B load_string A call_native16 CONCAT return_ref", "\"ab\""},
    {"CompareIgnoringCase",
     "push_1 load_string UABD load_string ABC call_native16 COMPARE "
     "push_0 load_string ABC load_string AB call_native16 COMPARE "
     "push_0 load_string AB load_string ABC call_native16 COMPARE "
     "push_0 load_string ABC load_string ABC call_native16 COMPARE "
     "push_0 load_string UB load_string A call_native16 COMPARE "
     "push_1 load_string UB load_string B call_native16 COMPARE call_native8 CAPTURE return",
     "I: -1 -1 1 0 31 0 | R:"},
    {"EndsWith",
     "load_string LLO load_string HELLO call_native16 ENDS_WITH load_string HE load_string HELLO "
     "call_native16 ENDS_WITH load_string EMPTY load_string HELLO call_native16 ENDS_WITH call_native8 CAPTURE return",
     "I: 1 0 1 | R:"},
    {"IndexOf",
     "push_0 push_0 load_string LLO load_string WORLD call_native16 INDEX_OF "
     "push_1 push_1 load_string WOR load_string WORLD call_native16 INDEX_OF "
     "push_0 push_0 load_string WOR load_string WORLD call_native16 INDEX_OF "
     "push_s16 7 push_0 load_string EMPTY load_string WORLD call_native16 INDEX_OF "
     "push_s16 -9 push_0 load_string HE load_string WORLD call_native16 INDEX_OF "
     "push_3 push_0 load_string LLO load_string WORLD call_native16 INDEX_OF call_native8 CAPTURE return",
     "I: 2 6 -1 7 0 -1 | R:"},
    {"IndexOfChar",
     "push_s16 'l' push_0 push_0 load_string HELLO call_native16 INDEX_OF_CHAR "
     "push_s16 'l' push_3 push_0 load_string HELLO call_native16 INDEX_OF_CHAR "
     "push_s16 'l' push_5 push_0 load_string HELLO call_native16 INDEX_OF_CHAR "
     "push_s16 0xE9 push_0 push_0 load_string HELLO call_native16 INDEX_OF_CHAR "
     "push_s16 'L' push_0 push_1 load_string HELLO call_native16 INDEX_OF_CHAR "
     "push_s16 'L' push_0 push_0 load_string HELLO call_native16 INDEX_OF_CHAR call_native8 CAPTURE return",
     "I: 2 3 -1 1 2 -1 | R:"},
    {"LastIndexOfChar",
     "push_s16 'l' load_string HELLO call_native16 LAST_INDEX_OF_CHAR push_s16 'z' load_string HELLO "
     "call_native16 LAST_INDEX_OF_CHAR call_native8 CAPTURE return",
     "I: 3 -1 | R:"},
    {"MatchesAt",
     "push_2 push_0 load_string LLO load_string HELLO call_native16 MATCHES_AT "
     "push_3 push_0 load_string LLO load_string HELLO call_native16 MATCHES_AT "
     "push_2 push_1 load_string ULLO load_string HELLO call_native16 MATCHES_AT "
     "push_s16 -5 push_0 load_string HE load_string HELLO call_native16 MATCHES_AT "
     "push_s16 10 push_0 load_string EMPTY load_string HELLO call_native16 MATCHES_AT "
     "push_2 push_0 load_string LLOX load_string HELLO call_native16 MATCHES_AT call_native8 CAPTURE return",
     "I: 1 0 1 1 0 0 | R:"},
    {"StringBytesAndBack",
     "load_string AE call_native16 STRING_BYTES dup_ref push_0 push_3 call_native16 FROM_BYTES "
     "call_native8 CAPTURE return",
     "I: | R: byte[97,195,169] \"a\xC3\xA9\""},
    {"FromInvalidBytes",
     "push_s16 0xC0 push_s16 0x80 push_2 call_native16 BYTES_LIT push_0 push_2 "
     "call_native16 FROM_BYTES return_ref",
     "exception: 32 Invalid UTF-8 data"},
    {"FromBytesOutOfRange", "push_1 push_2 call_native16 BYTES_LIT push_1 push_2 call_native16 FROM_BYTES return_ref",
     "exception: 23 offset=1 length=2 size=2"},
    {"ValueTexts",
     "push_0 load_string X call_native16 VALUE_TO_STRING push_0 push_5 box_int call_native16 VALUE_TO_STRING "
     "push_0 push_null call_native16 VALUE_TO_STRING push_0 new Dog call_native16 VALUE_TO_STRING "
     "call_native8 CAPTURE return",
     "I: | R: \"\"x\"\" \"5\" \"null\" \"\""},
};
INSTANTIATE_TEST_SUITE_P(Strings, Builtins, testing::ValuesIn(kStrings), CaseName);

// Decoding stops at the first '=' and drops leftover bits: "TW=u" has T = 19 and W = 22, which
// give 19 * 4 + 1 = 77 and nothing more. Any other foreign character makes the whole result null,
// not a shorter array. REPLACE tries the patterns in array order at each position: in "aab", "ab"
// fails at 0 and "a" gives y, then "ab" matches at 1 and gives x. When nothing matches, the
// receiver itself comes back, which ref_eq checks.
const SnippetCase kBase64AndReplace[] = {
    {"DecodeMan", "load_string TWFU call_native16 B64_DECODE return_ref", "byte[77,97,110]"},
    {"DecodeStopsAtPadding", "load_string TWEQ call_native16 B64_DECODE return_ref", "byte[77]"},
    {"DecodeRejectsOtherCharacters", "load_string TWSP call_native16 B64_DECODE return_ref", "null"},
    {"DecodeEmpty", "load_string EMPTY call_native16 B64_DECODE return_ref", "byte[]"},
    {"Encode",
     "push_s16 0x4D push_s16 0x61 push_2 call_native16 BYTES_LIT store_ref_local_0 "
     "push_0 push_2 load_ref_local_0 call_native16 B64_ENCODE push_1 push_1 load_ref_local_0 "
     "call_native16 B64_ENCODE push_0 push_0 load_ref_local_0 call_native16 B64_ENCODE call_native8 CAPTURE return",
     "I: | R: \"TWE=\" \"YQ==\" \"\""},
    {"EncodeOutsideTheArray",
     "push_1 push_1 call_native16 BYTES_LIT store_ref_local_0 push_0 push_2 load_ref_local_0 "
     "call_native16 B64_ENCODE return_ref",
     "exception: 23 offset=0 length=2 size=1"},
    {"ReplaceFirstMatchInArrayOrder",
     "load_string AAB load_string AB load_string A push_2 call_native16 REFS_LIT "
     "load_string X load_string Y push_2 call_native16 REFS_LIT call_native16 REPLACE return_ref",
     "\"yx\""},
    {"ReplaceNothingGivesTheSameObject",
     "load_string HELLO load_string Z push_1 call_native16 REFS_LIT load_string Y push_1 call_native16 REFS_LIT "
     "call_native16 REPLACE load_string HELLO ref_eq return_int",
     "int 1"},
    {"ReplaceWithEmptyOrNullFromNeverMatches",
     "load_string AB load_string EMPTY push_null push_2 call_native16 REFS_LIT "
     "load_string X load_string Y push_2 call_native16 REFS_LIT call_native16 REPLACE return_ref",
     "\"ab\""},
    {"ReplaceKeepsMultiByteCharacters",
     "load_string HELLO load_string LLO push_1 call_native16 REFS_LIT "
     "load_string Z push_1 call_native16 REFS_LIT call_native16 REPLACE return_ref",
     "\"h\xC3\xA9z\""},
    {"ReplaceLengthsDiffer",
     "load_string AB load_string A push_1 call_native16 REFS_LIT push_0 call_native16 NEW_REFS "
     "call_native16 REPLACE return_ref",
     "exception: 26 Illegal argument"},
    {"ReplaceNull", "push_null load_string A push_1 call_native16 REFS_LIT dup_ref call_native16 REPLACE return_ref",
     "exception: 28 Null pointer exception"},
};
INSTANTIATE_TEST_SUITE_P(Base64AndReplace, Builtins, testing::ValuesIn(kBase64AndReplace), CaseName);

// Bytes are stored modulo 256, so 300 becomes 44, and read back signed: 200 gives -56, though the
// rendered array shows 200. COPY and EQUAL take the source offset, the target offset and the
// length, then two arrays. In Bytes, copying 3 from 0 to 2 turns [0,200,0,0,0] into
// [0,200,0,200,0]. BYTES_SET_LENGTH leaves nothing on the stack, while the int and reference forms
// leave the array. The odd call of a pair takes nothing new and gives the other half of what the
// even call took; with three values the last is dropped.
const SnippetCase kArrays[] = {
    {"Literals",
     "push_s16 300 push_m1 push_2 call_native16 BYTES_LIT push_s16 300 push_m1 push_2 call_native16 INTS_LIT "
     "load_string A push_null push_2 call_native16 REFS_LIT call_native8 CAPTURE return",
     "I: | R: byte[44,255] int[300,-1] Object[\"a\",null]"},
    {"IntPairs",
     "push_1 push_2 push_3 push_4 push_4 call_native16 INT_PAIRS_EVEN call_native16 INT_PAIRS_ODD "
     "push_1 push_2 push_3 push_3 call_native16 INT_PAIRS_EVEN call_native16 INT_PAIRS_ODD call_native8 CAPTURE return",
     "I: | R: int[1,3] int[2,4] int[1] int[2]"},
    {"RefPairs",
     "load_string A load_string B load_string C load_string X push_4 call_native16 REF_PAIRS_EVEN "
     "call_native16 REF_PAIRS_ODD call_native8 CAPTURE return",
     "I: | R: Object[\"a\",\"c\"] Object[\"b\",\"x\"]"},
    {"Bytes",
     "push_3 call_native16 NEW_BYTES store_ref_local_0 "
     "push_1 push_s16 200 load_ref_local_0 call_native16 BYTES_SET "
     "push_1 load_ref_local_0 call_native16 BYTES_GET "
     "push_s16 200 load_ref_local_0 call_native16 BYTES_INDEX_OF push_5 load_ref_local_0 call_native16 BYTES_INDEX_OF "
     "push_5 load_ref_local_0 call_native16 BYTES_SET_LENGTH "
     "push_0 push_2 push_3 load_ref_local_0 load_ref_local_0 call_native16 BYTES_COPY "
     "push_0 push_2 push_2 load_ref_local_0 load_ref_local_0 call_native16 BYTES_EQUAL "
     "load_ref_local_0 call_native8 CAPTURE return",
     "I: -56 1 -1 1 | R: byte[0,200,0,200,0]"},
    {"BytesOutOfRange", "push_3 call_native16 NEW_BYTES push_3 call_native16 BYTES_GET return_int",
     "exception: 23 offset=3 length=1 size=3"},
    {"BytesCopyOutOfRange",
     "push_4 call_native16 NEW_BYTES store_ref_local_0 push_2 push_0 push_5 load_ref_local_0 load_ref_local_0 "
     "call_native16 BYTES_COPY return",
     "exception: 23 offset=2 length=5 size=4"},
    {"NegativeSizes", "push_m1 call_native16 NEW_INTS return_ref", "exception: 23 Negative size"},
    {"Ints",
     "push_3 call_native16 NEW_INTS store_ref_local_0 "
     "push_2 push_s16 -7 load_ref_local_0 call_native16 INTS_SET "
     "push_2 load_ref_local_0 call_native16 INTS_GET "
     "push_s16 -7 load_ref_local_0 call_native16 INTS_INDEX_OF push_1 load_ref_local_0 call_native16 INTS_INDEX_OF "
     "push_5 load_ref_local_0 call_native16 INTS_SET_LENGTH store_ref_local_1 "
     "push_2 push_0 push_1 load_ref_local_1 load_ref_local_1 call_native16 INTS_COPY "
     "push_0 push_2 push_1 load_ref_local_1 load_ref_local_1 call_native16 INTS_EQUAL "
     "load_ref_local_1 call_native8 CAPTURE return",
     "I: -7 2 -1 1 | R: int[-7,0,-7,0,0]"},
    {"IntsNull", "push_0 push_null call_native16 INTS_GET return_int", "exception: 28 Null pointer exception"},
    {"Refs",
     "push_3 call_native16 NEW_REFS store_ref_local_0 "
     "push_1 load_string A load_ref_local_0 call_native16 REFS_SET "
     "push_1 load_ref_local_0 call_native16 REFS_GET "
     "load_string A load_ref_local_0 call_native16 REFS_INDEX_OF load_string B load_ref_local_0 call_native16 "
     "REFS_INDEX_OF "
     "push_0 push_1 push_2 load_ref_local_0 load_ref_local_0 call_native16 REFS_COPY "
     "push_0 push_1 push_1 load_ref_local_0 load_ref_local_0 call_native16 REFS_EQUAL "
     "push_1 load_ref_local_0 call_native16 REFS_SET_LENGTH load_ref_local_0 call_native8 CAPTURE return",
     "I: 1 -1 1 | R: \"a\" Object[null] Object[null]"},
    {"RefsGrow", "push_1 call_native16 NEW_REFS push_4 call_native16 REFS_SET_LENGTH return_ref",
     "Object[null,null,null,null]"},
};
INSTANTIATE_TEST_SUITE_P(Arrays, Builtins, testing::ValuesIn(kArrays), CaseName);

// CAST accepts a subclass instance and null. The boxed 77 is held only by a local across the
// collection, so that local must count as a root and still lead to the object afterwards. The last
// row shows that an error raised inside a native reaches a .handler of the calling code as an
// ordinary exception object carrying its message.
const SnippetCase kObjectsAndControl[] = {
    {"CheckedCastPasses",
     "push_s16 Animal new Dog call_native16 CAST push_s16 Dog push_null call_native16 CAST push_1 return_int", "int 1"},
    {"CollectorTrigger", "push_s16 77 box_int store_ref_local_0 call_native16 GC load_ref_local_0 unbox_int return_int",
     "int 77"},
    {"BuiltinErrorCaught",
     "try: push_m1 load_string AE call_native16 CHAR_AT\n"
     "tryEnd: return\n"
     "catch: call_native8 CAPTURE return\n"
     ".handler try tryEnd catch StringIndexException",
     "I: | R: <StringIndexException:\"String index out of bounds: -1 max: 2\">"},
};
INSTANTIATE_TEST_SUITE_P(ObjectsAndControl, Builtins, testing::ValuesIn(kObjectsAndControl), CaseName);

// This cannot be a table row, because the message holds the numbers of the two class symbols,
// which are known only once the program is loaded.
TEST(BuiltinsCast, FailureNamesBothClassesAndTheReference) {
  TestVm t;
  ASSERT_TRUE(t.Load(std::string("push_s16 Dog new Animal call_native16 CAST return\n") + kBuiltins));
  std::string result = t.Run();
  std::string animal = std::to_string(t.Symbol("Animal")), dog = std::to_string(t.Symbol("Dog"));
  // rfind with position 0 can match only at the start, so this is a prefix test. What follows the
  // '@' is left unchecked up to the " cannot be cast" part, as it depends on the reference.
  EXPECT_EQ(result.rfind("exception: 25 unknown(" + animal + ")@", 0), 0u) << result;
  EXPECT_NE(result.find(" cannot be cast to unknown(" + dog + ")"), std::string::npos) << result;
}

// LOG is called three times in one program: with a category, a message and four name and value
// pairs; with null for both texts and an empty array; and with a null array. The third call raises
// the null pointer exception that ends the run, so it must stay last.
TEST(BuiltinsLog, FormatsMessageAndPairs) {
  TestVm t;
  ASSERT_TRUE(
      t.Load(std::string("load_string CAT load_string MSG "
                         "load_string N push_5 box_int load_string S load_string X load_string Z push_null "
                         "load_string O new Dog push_s16 8 call_native16 REFS_LIT load_string A call_native16 LOG "
                         "push_null push_null push_0 call_native16 NEW_REFS load_string A call_native16 LOG "
                         "push_null load_string MSG push_null load_string A call_native16 LOG return\n") +
             kBuiltins));
  EXPECT_EQ(t.Run(), "exception: 28 Null pointer exception");
  // Two entries, not three: the call with the null array logs nothing before it fails. This is an
  // ASSERT because the lines below index into the vector.
  ASSERT_EQ(t.logs.size(), 2u);
  // Values appear as in VALUE_TO_STRING: a String in quotes, a boxed int as digits, null as the
  // word, and a plain object as nothing, so "o=" ends the line. The second entry shows that a null
  // category becomes "default" and a null message becomes empty text.
  EXPECT_EQ(t.logs[0], "cat|msg : n=5, s=\"x\", z=null, o=");
  EXPECT_EQ(t.logs[1], "default|");
}

// The trace is taken when EXC_INIT runs, not at a throw: this exception is never thrown. Field 0
// receives the message and field 1 the trace.
TEST(BuiltinsTrace, ExceptionInitRecordsTheCallingFunctions) {
  TestVm t;
  ASSERT_TRUE(
      t.Load(std::string("call_this_rel16 inner return_ref\n"
                         ".func inner\n new Exception store_ref_local_0 load_string MSG load_ref_local_0 "
                         "call_native16 EXC_INIT load_ref_local_0 dup_ref get_ref_field 0 swap_ref get_ref_field 1 "
                         "call_native8 CAPTURE return_null\n") +
             kBuiltins));
  // The trace is the decimal symbol numbers of the active functions, innermost first, with no
  // separator: symbols 12 and 3 would read "123". The code before the first .func counts as main,
  // and EXC_INIT adds no entry for itself.
  std::string expected =
      "I: | R: \"msg\" \"" + std::to_string(t.Symbol("inner")) + std::to_string(t.Symbol("main")) + "\"";
  EXPECT_EQ(t.Run(), expected);
}

// ---- Character indexes ----------------------------------------------------------------------

// The string natives that take character indexes, one export each.
const char kIndexNatives[] = R"(
    return
.func char_at refs=1 ints=1 export=1
    load_int_local_0 load_ref_local_0 call_native16 CHAR_AT return_int
.func substring refs=1 ints=2 export=2
    load_int_local_0 load_int_local_1 load_ref_local_0 call_native16 SUBSTRING return_ref
.func index_of_char refs=1 ints=2 export=3
    load_int_local_0 load_int_local_1 push_0 load_ref_local_0 call_native16 INDEX_OF_CHAR return_int
.func matches_at refs=2 ints=1 export=4
    load_int_local_0 push_0 load_ref_local_0 load_ref_local_1 call_native16 MATCHES_AT return_int
.func index_of refs=2 ints=1 export=5
    load_int_local_0 push_0 load_ref_local_0 load_ref_local_1 call_native16 INDEX_OF return_int
.func length refs=1 export=6
    load_ref_local_0 call_native16 LENGTH return_int
.func collect export=7
    call_native16 GC return
)";

// What a walk from the text's start by the lead bytes gives: the byte of each character
// index up to the character count, -1 for an index past a sequence the text cuts short.
struct Walk {
  std::string text;
  // The first entry is 0 and the last is an extra -1, so that at(count() + 1) can be asked for
  // without a special case. "a\xC3\xA9" gives 0, 1, 3, -1; the 3 is the text's size, a valid end
  // for a substring.
  std::vector<int64_t> starts;  // starts[k] for k = 0 .. count + 1
  explicit Walk(std::string t) : text(std::move(t)) {
    uint64_t i = 0;
    starts.push_back(0);
    // Only the lead byte decides the step, and a stray continuation byte counts as a character of
    // its own. A sequence that runs past the end still counts as one, but the index after it has
    // no byte: "ab\xE2\x82" gives 0, 1, 2, -1 and then the closing -1, a count of 3.
    while (i < text.size()) {
      uint8_t b = uint8_t(text[i]);
      i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      starts.push_back(i > text.size() ? -1 : int64_t(i));
    }
    starts.push_back(-1);
  }
  int64_t count() const { return int64_t(starts.size()) - 2; }
  int64_t at(int64_t k) const { return k < 0 || k >= int64_t(starts.size()) ? -1 : starts[size_t(k)]; }
  // The code point of character k as the natives decode it, -1 past the text.
  int64_t code(int64_t k) const {
    int64_t i = at(k);
    if (i < 0 || uint64_t(i) >= text.size()) return -1;
    uint8_t b = uint8_t(text[size_t(i)]);
    uint64_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // The length is cut to the bytes present before the mask is chosen, so a truncated character
    // is masked by its cut length. For F0 9F at the end, n falls from 4 to 2, the mask is 0x1F,
    // and the value is (0x10 << 6) | 0x1F = 1055. Choosing the mask by the lead byte first would
    // give 31, which is not what the natives answer.
    n = std::min<uint64_t>(n, text.size() - uint64_t(i));
    int64_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (uint64_t j = 1; j < n; j++) c = (c << 6) | (uint8_t(text[size_t(i) + j]) & 0x3F);
    return c;
  }
};

// Holds one loaded VM and the Strings the test keeps alive. Tests name a String by its slot, the
// order in which it was held, and a function by its export number in kIndexNatives. References are
// read from the handles at each call because a collection moves the objects.
class CharacterIndexes : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(t.Load(std::string(kIndexNatives) + kBuiltins)); }
  // The handles must leave the VM's list while both still exist: held_ is declared after t and so
  // is destroyed first, which would leave the VM pointing at freed handles.
  void TearDown() override {
    for (auto& h : held_) dovra_handle_unregister(t.vm, h.get());
  }

  // A String of the bytes as they are (not checked: the loader's constants are not), held.
  dovra_ref_t Hold(const std::string& bytes) {
    dovra_ref_t ref = 0;
    // Making a String can raise a VM exception, so it runs under dv_protect, which returns nullptr
    // when nothing was raised.
    EXPECT_EQ(dv_protect(t.vm,
                         [&] {
                           ref = dv_make_string(t.vm, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                uint32_t(bytes.size()));
                         }),
              nullptr);
    // Each handle is allocated on its own because the VM keeps its address; handles stored
    // directly in the vector would move when it grows. The new reference is protected only from
    // the register call on, so nothing that could collect may come between.
    held_.push_back(std::make_unique<dovra_handle_t>());
    dovra_handle_init(held_.back().get());
    held_.back()->ptr = ref;
    dovra_handle_register(t.vm, held_.back().get());
    return ref;
  }
  // The String held at `slot` now (a collection moves it).
  dovra_ref_t Held(size_t slot) const { return held_[slot]->ptr; }

  // The export's int result, the String it gives as its text in quotes, "none", or
  // "exception C".
  std::string Call(int32_t index, std::vector<int32_t> ints, std::vector<size_t> slots) {
    dovra_call_t* call = nullptr;
    int32_t *intSlots = nullptr, intCount = 0, refCount = 0;
    dovra_ref_t* refSlots = nullptr;
    if (dovra_prepare_call(t.vm, index, &intCount, &refCount, &intSlots, &refSlots, &call)) return "no call";
    // Callers pass slots rather than references, so the current address is looked up here and
    // cannot be left over from before a collection. The refs fill the function's locals in order,
    // local 0 first.
    for (size_t i = 0; i < ints.size(); i++) intSlots[i] = ints[i];
    for (size_t i = 0; i < slots.size(); i++) refSlots[i] = Held(slots[i]);
    int32_t kind = 0, value = 0;
    if (dovra_exception_t* e = dovra_invoke_result(t.vm, call, &kind, &value))
      return "exception " + std::to_string(e->code);
    return kind == 0 ? "none" : kind == 1 ? std::to_string(value) : t.Render(dovra_ref_t(value));
  }

  TestVm t;
  std::vector<std::unique_ptr<dovra_handle_t>> held_;
};

// A collection slides Strings down over the dead ones, so that a String may come to lie
// where another one was indexed: its characters are found anew.
TEST_F(CharacterIndexes, AreFoundAnewAfterACollection) {
  // Each text after a dead String of its size, above all that lives now: the collection
  // moves the second text, its object and its bytes, to where the first one was.
  EXPECT_EQ(Call(7, {}, {}), "none");
  Hold("\u20ACabc");
  const dovra_ref_t first = Hold("\u00E9\u00E9ab");  // four characters
  Hold("\u20ACdef");
  Hold("abcdef");  // six
  // Dropping the first and third Strings leaves two gaps. All four texts are six bytes long, so
  // each survivor slides down by exactly one String and the fourth lands where the second was.
  held_[0]->ptr = held_[2]->ptr = 0;
  const uint32_t firstBlock = dv_obj(t.vm, first)[1];
  // These two calls index the first text before it moves: in two two-byte letters and "ab",
  // character 3 starts at byte 5.
  EXPECT_EQ(Call(1, {3}, {1}), std::to_string('b'));
  EXPECT_EQ(Call(6, {}, {1}), "4");
  EXPECT_EQ(Call(7, {}, {}), "none");
  // Without this overlap the checks below would prove nothing, so the test stops here if the heap
  // layout ever changes. The next line asks the same of the bytes, which lie apart from the
  // object.
  ASSERT_EQ(Held(3), first) << "the second text does not lie where the first one did";
  ASSERT_EQ(dv_obj(t.vm, Held(3))[1], firstBlock);
  // Character 3 of "abcdef" is at byte 3. Positions kept from the old text would give byte 5 and
  // so 'f' here, "cde" for the substring and 4 for the length.
  EXPECT_EQ(Call(1, {3}, {3}), std::to_string('d'));
  EXPECT_EQ(Call(2, {1, 3}, {3}), "\"bc\"");
  EXPECT_EQ(Call(6, {}, {3}), "6");
}

// Every native that takes a character index answers as a walk from the text's start
// would, whatever the order the indexes come in, however many Strings are indexed in
// turn, and across collections, which move the Strings.
TEST_F(CharacterIndexes, AgreeWithAWalkFromTheStartInAnyOrder) {
  const std::string ascii(300, 'a');
  const struct {
    const char* name;
    std::string text;
  } kTexts[] = {
      {"empty", ""},
      {"ascii", "http://example.com/?q=1"},
      {"two-byte letters", "h\xC3\xA9llo w\xC3\xB6rld"},
      {"long ascii then three and four bytes", ascii + "\xE2\x82\xAC" + ascii + "\xF0\x9F\x98\x80z"},
      {"multi-byte first", "\xC3\xA9" + ascii},
      {"three-byte only", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
      {"cut short at the end", "ab\xE2\x82"},
      {"stray continuation bytes", std::string("\x80\xBF") + "a\xC3\xA9\x80"},
      {"four-byte lead cut short", "abc\xF0\x9F"},
  };
  // Walks and Strings are added in the same loop, so a row's number is also its slot; nothing may
  // be held before these texts. The needles then follow from slot kNeedles on.
  std::vector<Walk> walks;
  for (const auto& row : kTexts) {
    walks.emplace_back(row.text);
    Hold(row.text);
  }
  // One-character needles, held after the texts: "a", "\xC3\xA9" and "z".
  const size_t kNeedles = walks.size();
  const std::string needles[] = {"a", "\xC3\xA9", "z"};
  for (const std::string& n : needles) Hold(n);

  int queries = 0;
  // Compares five natives with the walk for one text and one index. The index may be -1 or lie
  // past the end, so the error answers are covered too.
  auto check = [&](size_t row, int32_t k) {
    const Walk& w = walks[row];
    SCOPED_TRACE(std::string(kTexts[row].name) + " at " + std::to_string(k));
    const int64_t at = w.at(k);
    EXPECT_EQ(Call(1, {k}, {row}), w.code(k) >= 0 ? std::to_string(w.code(k)) : "exception 31");
    // The character alone, which a new String takes only as valid UTF-8.
    const int64_t to = w.at(k + 1);
    // The order matters: a negative begin is an illegal argument (26) before any range check (31).
    // At the index equal to the count, the begin is valid but the end is not, which is also 31. A
    // stray continuation byte lies in range, yet fails as invalid UTF-8 (32).
    std::string sub = k < 0 ? "exception 26" : at < 0 || to < 0 ? "exception 31" : "";
    if (sub.empty()) {
      std::string piece = w.text.substr(size_t(at), size_t(to - at));
      sub = dv_utf8_valid(reinterpret_cast<const uint8_t*>(piece.data()), uint32_t(piece.size())) ? "\"" + piece + "\""
                                                                                                  : "exception 32";
    }
    EXPECT_EQ(Call(2, {k, k + 1}, {row}), sub);
    // The next occurrence of a character from here (none from outside the text).
    for (int32_t c : {int32_t('a'), 0xE9, 0x20AC, int32_t('z')}) {
      int64_t found = -1;
      // A negative start finds nothing here, as INDEX_OF_CHAR does not raise it to 0. MATCHES_AT
      // and INDEX_OF below do, hence their std::max.
      for (int64_t j = k; j >= 0 && found < 0 && w.code(j) >= 0; j++)
        if (w.code(j) == c) found = j;
      EXPECT_EQ(Call(3, {c, k}, {row}), std::to_string(found)) << c;
    }
    for (size_t n = 0; n < std::size(needles); n++) {
      const std::string& needle = needles[n];
      const int64_t from = w.at(std::max(k, 0));
      bool matches = from >= 0 && uint64_t(from) + needle.size() <= w.text.size() &&
                     w.text.compare(size_t(from), needle.size(), needle) == 0;
      // The needle's slot comes first and the text's second, because the exported functions push
      // local 0 before local 1 and the receiver must be on top.
      EXPECT_EQ(Call(4, {k}, {kNeedles + n, row}), matches ? "1" : "0") << needle;
      int64_t first = -1;
      for (int64_t j = std::max(k, 0); first < 0 && w.at(j) >= 0; j++) {
        const uint64_t i = uint64_t(w.at(j));
        if (i + needle.size() <= w.text.size() && w.text.compare(size_t(i), needle.size(), needle) == 0) first = j;
      }
      EXPECT_EQ(Call(5, {k}, {kNeedles + n, row}), std::to_string(first)) << needle;
    }
    // Now and then a collection moves every String.
    if (++queries % 97 == 0) {
      EXPECT_EQ(Call(7, {}, {}), "none");
    }
  };

  // The fixed seed gives the same index orders on every run with the same standard library, so a
  // failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2; round++) {
    for (size_t row = 0; row < walks.size(); row++) {
      // Two past the count, so that the loops also ask for indexes beyond the end: for the empty
      // text they run from -1 to 2.
      const int32_t end = int32_t(walks[row].count()) + 2;
      SCOPED_TRACE(round);
      for (int32_t k = -1; k <= end; k++) check(row, k);  // forwards
      for (int32_t k = end; k >= -1; k--) check(row, k);  // backwards
      std::vector<int32_t> shuffled;
      for (int32_t k = -1; k <= end; k++) shuffled.push_back(k);
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      for (int32_t k : shuffled) check(row, k);
    }
    // All the texts in turn, one step each: more Strings than the places kept.
    for (int32_t k = 0; k < 320; k++)
      for (size_t row = 0; row < walks.size(); row++)
        if (k <= walks[row].count() + 1) check(row, k);
  }
  for (size_t row = 0; row < walks.size(); row++) {
    int64_t lead = 0;
    // LENGTH counts the bytes that are not continuation bytes, which can differ from
    // Walk::count(). The text with stray bytes has six characters in the walk but a length of 2,
    // since only 'a' and 0xC3 count.
    for (char c : walks[row].text) lead += (uint8_t(c) & 0xC0) != 0x80;
    EXPECT_EQ(Call(6, {}, {row}), std::to_string(lead)) << kTexts[row].name;
  }
}

}  // namespace
