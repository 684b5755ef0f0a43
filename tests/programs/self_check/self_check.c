/* Integer kernels whose results the 68000 must reproduce: the compiler's code for plain C
   (loops, recursion, bit fields, byte packing), the helper library's 32-bit multiply and
   divide (the 68000 has only 16-bit ones), and the BCD instructions through inline
   assembly (c_runtime/bcd.h; its host form works digit by digit in C). */
#include "self_check.h"

#include "c_runtime/bcd.h"

/* One sequence feeds both the byte stream and the values to sort, so the order and number of draws
   in self_check_run decide the later results. */
static uint32_t lcg_state;

static uint32_t next_random(void)
{
    lcg_state = lcg_state * 1103515245u + 12345u;
    return lcg_state;
}

/* CRC-32, reflected, polynomial 0xEDB88320, table built at run time. */
static uint32_t crc_table[256];

static void crc_build(void)
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

/* Needs crc_build to have filled the table. Zero bytes of input give 0, since the start value and
   the final inversion cancel. */
static uint32_t crc32_of(const uint8_t* data, uint32_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i)
        c = crc_table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static uint8_t stream[1000];

/* Quicksort with recursion into the smaller side. */
static void quicksort(int32_t* v, int32_t low, int32_t high)
{
    /* Each pass partitions the range, recurses into the smaller side and loops on the larger. The
       recursive part is at most half the range, so 300 values need only about eight nested calls. */
    while (low < high) {
        const int32_t pivot = v[low + (high - low) / 2];
        int32_t i = low;
        int32_t j = high;
        while (i <= j) {
            while (v[i] < pivot)
                ++i;
            while (v[j] > pivot)
                --j;
            /* Values equal to the pivot are swapped too, and both indexes then move on; without
               that step the scans would stand still on equal values. */
            if (i <= j) {
                const int32_t t = v[i];
                v[i] = v[j];
                v[j] = t;
                ++i;
                --j;
            }
        }
        if (j - low < high - i) {
            quicksort(v, low, j);
            low = i;
        } else {
            quicksort(v, i, high);
            high = j;
        }
    }
}

static int32_t sort_values[300];

/* The widths add up to 32 bits. The signed field is declared so explicitly, because C leaves the
   sign of a plain int bit field to the compiler. */
struct packed_fields {
    unsigned kind : 3;
    unsigned level : 7;
    signed offset : 5;
    unsigned span : 17;
};

/* n must be 0 to 31. Zero is handled apart because the other half would shift by 32, which C
   leaves undefined. */
static uint32_t rotate_left(uint32_t x, uint32_t n)
{
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

static uint32_t rotate_right(uint32_t x, uint32_t n)
{
    return n == 0 ? x : (x >> n) | (x << (32 - n));
}

/* Deep enough that the frames reach far down the stack: each level keeps a buffer that the
   deeper levels must not disturb. */
static uint32_t descend(uint32_t depth, uint32_t seed)
{
    /* volatile makes the compiler store the bytes and read them back after the deeper call, so a
       frame overwritten in between changes the result. */
    volatile uint8_t local[20];
    for (uint32_t i = 0; i < 20; ++i)
        local[i] = (uint8_t)(seed + i * depth);
    if (depth == 0)
        return seed;
    const uint32_t below = descend(depth - 1, seed * 69069u + 1u);
    uint32_t mix = 0;
    for (uint32_t i = 0; i < 20; ++i)
        mix = mix * 31u + local[i];
    return rotate_left(below, depth & 31) ^ mix;
}

/* The inner call's result is the outer call's argument, so values must survive many nested
   returns. ackermann(2, 9) is 21 and ackermann(3, 3) is 61, which pack into 0x0015003D. */
static uint32_t ackermann(uint32_t m, uint32_t n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

void self_check_run(uint32_t results[self_check_count])
{
    crc_build();
    static const uint8_t known[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    results[check_crc_known] = crc32_of(known, 9);
    /* Seeding here makes the run repeatable: the first draw is 0x41C67EA6, and its bits 16 to 23
       give the stream's first byte, 0xC6. */
    lcg_state = 1;
    for (uint32_t i = 0; i < sizeof stream; ++i)
        stream[i] = (uint8_t)(next_random() >> 16);
    results[check_crc_stream] = crc32_of(stream, sizeof stream);

    const int32_t count = (int32_t)(sizeof sort_values / sizeof sort_values[0]);
    for (int32_t i = 0; i < count; ++i)
        sort_values[i] = (int32_t)next_random() >> 3;
    quicksort(sort_values, 0, count - 1);
    uint32_t weighted = 0;
    uint32_t ordered = 1;
    for (int32_t i = 0; i < count; ++i) {
        /* Weighting each value by its position makes the sum depend on the order as well as on the
           values. Unsigned arithmetic lets it wrap. */
        weighted += (uint32_t)sort_values[i] * (uint32_t)(i + 1);
        if (i > 0 && sort_values[i - 1] > sort_values[i])
            ordered = 0;
    }
    results[check_sort_sum] = weighted;
    results[check_sort_order] = ordered;
    results[check_sort_ends] = ((uint32_t)sort_values[0] & 0xFFFF) | ((uint32_t)sort_values[count - 1] & 0xFFFF0000u);

    /* Operands of every size class: both 16-bit, one or both above 16 bits, negative ones. */
    static const int32_t operands[] = {7,       -7,       1000,      -31,        65535,      65536,   123456789,
                                       -98765,  0x7FFFFFFF, -0x7FFFFFFF, 40000,    -40000,  3,        0x10001};
    const uint32_t n_ops = sizeof operands / sizeof operands[0];
    uint32_t mul_u = 0, mul_s = 0, div_u = 0, mod_u = 0, div_s = 0, mod_s = 0;
    for (uint32_t i = 0; i < n_ops; ++i)
        for (uint32_t j = 0; j < n_ops; ++j) {
            const int32_t a = operands[i];
            const int32_t b = operands[j];
            const uint32_t ua = (uint32_t)a;
            const uint32_t ub = (uint32_t)b;
            /* Rotating before mixing makes each of the 196 pairs count by its place, so two wrong
               results are unlikely to cancel. The products are taken unsigned, as signed overflow
               is undefined. */
            mul_u = rotate_left(mul_u, 3) ^ (ua * ub);
            mul_s = rotate_left(mul_s, 5) + (uint32_t)((int32_t)((ua * ub)) >> 1);
            div_u = rotate_left(div_u, 7) ^ (ua / ub);
            mod_u = rotate_left(mod_u, 11) + ua % ub;
            div_s = rotate_left(div_s, 13) ^ (uint32_t)(a / b);
            mod_s = rotate_left(mod_s, 17) + (uint32_t)(a % b);
        }
    results[check_mul_unsigned] = mul_u;
    results[check_mul_signed] = mul_s;
    results[check_div_unsigned] = div_u;
    results[check_mod_unsigned] = mod_u;
    results[check_div_signed] = div_s;
    results[check_mod_signed] = mod_s;

    uint32_t left = 0, right = 0, arith = 0, rol = 0, ror = 0;
    const uint32_t pattern = 0x9E3779B9u;
    for (uint32_t n = 0; n < 32; ++n) {
        left += (pattern << n) ^ n;
        right += (pattern >> n) * (n + 1);
        arith ^= (uint32_t)((int32_t)pattern >> n) + n;
        rol = rotate_left(rol, 1) ^ rotate_left(pattern, n);
        ror += rotate_right(pattern, n) ^ (n << 24);
    }
    results[check_shift_left] = left;
    results[check_shift_right] = right;
    results[check_shift_arithmetic] = arith;
    results[check_rotate_left] = rol;
    results[check_rotate_right] = ror;

    struct packed_fields f = {5, 100, -9, 70000};
    uint32_t fields = 0;
    uint32_t signed_fields = 0;   /* the sums wrap, so they are kept unsigned */
    for (int k = 0; k < 20; ++k) {
        f.kind = (f.kind + 3) & 7;
        f.level = (f.level * 3 + 1) & 0x7F;
        /* The offset climbs by 3 from -9 to 12, then restarts at -16 and climbs to 14, so it stays
           within the five-bit range of -16 to 15. */
        f.offset = (f.offset < 12) ? f.offset + 3 : -16;
        f.span = (f.span + 40000) & 0x1FFFF;
        fields = fields * 7 + f.kind + (f.level << 3) + ((uint32_t)f.span << 10);
        signed_fields = signed_fields * 3u + (uint32_t)(int32_t)f.offset;
    }
    results[check_bit_fields] = fields;
    results[check_bit_fields_signed] = signed_fields;

    static const uint8_t bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i)
        packed = packed << 8 | bytes[i + 2];
    results[check_pack_long] = packed;
    uint16_t words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = (uint16_t)(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    /* The words are 0x1234, 0x5678, 0x9ABC and 0xDEF0. The sum 0xF124 fills the upper half and the
       exclusive or 0xCCC4 the lower. */
    results[check_pack_words] = ((uint32_t)(uint16_t)(words[3] + words[0]) << 16) | (uint16_t)(words[1] ^ words[2]);
    uint32_t reversed = 0;
    for (int i = 0; i < 4; ++i)
        reversed |= ((packed >> (8 * i)) & 0xFF) << (24 - 8 * i);
    results[check_pack_reversed] = reversed;

    uint32_t carry = 0, borrow = 0, flag = 0;
    /* The true sum is 100000007, so eight digits keep 0x00000007 and the carry is 1. The next
       addition gives 0x00010000 with no carry, and the two flags pack to 2. */
    results[check_bcd_add] = bcd_add(0x12345678u, 0x87654329u, &carry);   /* past eight digits */
    results[check_bcd_add_small] = bcd_add(0x00009999u, 0x00000001u, &flag);
    results[check_bcd_add_carry] = carry << 1 | flag;
    results[check_bcd_subtract] = bcd_subtract(0x10000000u, 0x00000001u, &borrow);
    /* 100 - 250 wraps below zero to 0x99999850 and sets the borrow. flag is reused here, so the
       addition's flags had to be stored first. */
    results[check_bcd_subtract_below] = bcd_subtract(0x00000100u, 0x00000250u, &flag);
    results[check_bcd_subtract_borrow] = borrow << 1 | flag;

    results[check_recursion] = descend(300, 12345);
    results[check_recursion_tree] = ackermann(2, 9) << 16 | ackermann(3, 3);
}
