#include "conversion.h"

#include "glyphs.h"
#include "table_lookup.h"

namespace {

enum CodePage : uint8_t { page_dos, page_win, page_koi };

// The 33 capital and small letters in alphabetical order, and the 32 without ё in the order
// KOI8-R places them (small letters from 192, capitals from 224).
constexpr char16_t capitals[] = u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
constexpr char16_t alphabet[] = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
constexpr char16_t koi_order[] = u"юабцдефгхийклмнопярстужвьызшэщчъ";
constexpr int alphabet_size = 33;
constexpr int yo_index = 6;

// Place of a small letter in the KOI8-R order, 0-31.
constexpr int koi_place(char16_t letter) {
    int place = 0;
    while (koi_order[place] != letter)
        ++place;
    return place;
}

// Code of the letter alphabet[index], capital or small, in the page.
constexpr uint8_t letter_code(CodePage page, int index, bool capital) {
    // Code page 866 is the screen font's upper half: the byte that shows the letter.
    if (page == page_dos)
        return static_cast<uint8_t>(glyph_upper_byte(capital ? capitals[index] : alphabet[index]));
    if (index == yo_index) return page == page_win ? (capital ? 168 : 184) : (capital ? 179 : 163);
    // Place in the alphabet without ё, 0-31.
    const int rank = index < yo_index ? index : index - 1;
    if (page == page_win) return static_cast<uint8_t>((capital ? 192 : 224) + rank);
    return static_cast<uint8_t>((capital ? 224 : 192) + koi_place(alphabet[index]));
}

struct ByteTable {
    uint8_t to[256];
};

// Every byte to itself, then each letter of `from` to the same letter of `to`.
constexpr ByteTable table_build(CodePage from, CodePage to) {
    ByteTable table{};
    for (int b = 0; b < 256; ++b)
        table.to[b] = static_cast<uint8_t>(b);
    for (int index = 0; index < alphabet_size; ++index) {
        for (int capital = 0; capital < 2; ++capital) {
            table.to[letter_code(from, index, capital != 0)] = letter_code(to, index, capital != 0);
        }
    }
    return table;
}

struct ConversionTables {
    // One per Conversion value, and an identity table last for values outside the six.
    ByteTable table[conversion_count + 1];
};

constexpr ConversionTables tables_build() {
    return ConversionTables{{
        table_build(page_dos, page_win),
        table_build(page_dos, page_koi),
        table_build(page_win, page_dos),
        table_build(page_win, page_koi),
        table_build(page_koi, page_dos),
        table_build(page_koi, page_win),
        table_build(page_dos, page_dos),
    }};
}

constexpr ConversionTables tables = tables_build();

// True when every table maps each byte below 128 to itself: table_lookup keeps those bytes as
// they are without a lookup, and a block's line ends pass through the conversion unchanged.
constexpr bool lower_half_kept(const ConversionTables& all) {
    for (const ByteTable& table : all.table)
        for (int b = 0; b < 128; ++b)
            if (table.to[b] != b) return false;
    return true;
}
static_assert(lower_half_kept(tables), "a conversion changes a byte below 128");

const uint8_t* table_for(Conversion conversion) {
    const int index = static_cast<int>(conversion);
    return tables.table[index < conversion_count ? index : conversion_count].to;
}

} // namespace

uint8_t recode_byte(Conversion conversion, uint8_t b) {
    return table_for(conversion)[b];
}

void recode_line(Conversion conversion, const uint8_t* in, int len, uint8_t* out) {
    table_lookup(table_for(conversion), in, len, out);
}
