#include "temperament.h"

#include <cmath>

// Each row computed to full double precision from its definition, 1200 log2 of the note's ratio
// to the key less 100 cents a semitone:
// - Pythagorean: pure fifths (3/2) from E-flat to G-sharp.
// - Meantone 1/4 comma: fifths of 5^(1/4), E-flat to G-sharp, so that C-E is a pure 5/4.
// - Werckmeister III: C-G, G-D, D-A and B-F# narrowed by a quarter of the Pythagorean comma
//   (531441/524288), the other fifths pure.
// - Kirnberger III: C-G-D-A-E narrowed by a quarter of the syntonic comma (81/80, so C-E is
//   5/4), E-B-F# pure, and C-F-B-flat-E-flat-A-flat-D-flat pure downwards.
// - Vallotti: F-C-G-D-A-E-B narrowed by a sixth of the Pythagorean comma, the rest pure.
// - Just (major): 1, 16/15, 9/8, 6/5, 5/4, 4/3, 45/32, 3/2, 8/5, 5/3, 9/5, 15/8.
// clang-format off
const double TEMPERAMENT_CENTS[TEMPERAMENT_COUNT][12] = {
    // Equal: every entry 0.0, which leaves the exponent of the pitch model as it is.
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    // Pythagorean
    {0.0, 13.685006057711924, 3.9100017307748356, -5.865002596162253, 7.820003461549671,
     -1.9550008653874178, 11.730005192324507, 1.9550008653874178, 15.640006923099342,
     5.865002596162253, -3.9100017307748356, 9.775004326937088},
    // Meantone 1/4 comma
    {0.0, -23.95100073653907, -6.8431430675825915, 10.264714601373887, -13.686286135165183,
     3.4215715337912957, -20.529429202747774, -3.4215715337912957, -27.372572270330366,
     -10.264714601373887, 6.8431430675825915, -17.107857668956477},
    // Werckmeister III
    {0.0, -9.775004326937088, -7.820003461549671, -5.865002596162253, -9.775004326937088,
     -1.9550008653874178, -11.730005192324507, -3.9100017307748356, -7.820003461549671,
     -11.730005192324507, -3.9100017307748356, -7.820003461549671},
    // Kirnberger III
    {0.0, -9.775004326937088, -6.8431430675825915, -5.865002596162253, -13.686286135165183,
     -1.9550008653874178, -9.776284404390347, -3.4215715337912957, -7.820003461549671,
     -10.264714601373887, -3.9100017307748356, -11.731285269777764},
    // Vallotti
    {0.0, -5.865002596162253, -3.9100017307748356, -1.9550008653874178, -7.820003461549671,
     1.9550008653874178, -7.820003461549671, -1.9550008653874178, -3.9100017307748356,
     -5.865002596162253, 0.0, -9.775004326937088},
    // Just (major)
    {0.0, 11.731285269777764, 3.9100017307748356, 15.6412870005526, -13.686286135165183,
     -1.9550008653874178, -9.776284404390347, 1.9550008653874178, 13.686286135165183,
     -15.6412870005526, 17.596287865940017, -11.731285269777764},
};
// clang-format on

double temperedOffsetCents(uint8_t temperament, uint8_t key, uint8_t index) {
    if (temperament >= TEMPERAMENT_COUNT) temperament = TEMPERAMENT_COUNT - 1;
    if (key >= KEY_COUNT) key = KEY_COUNT - 1;
    const double* cents = TEMPERAMENT_CENTS[temperament];
    // Index 0 is a C, so index mod 12 is the note's name; the key's table starts at the key.
    const int fromKey = (index % 12 + 12 - key) % 12;
    const int aFromKey = (9 + 12 - key) % 12;
    return cents[fromKey] - cents[aFromKey];
}

double temperedRatio(uint8_t temperament, uint8_t key, uint8_t index) {
    return std::exp2((index - 33) / 12.0 + temperedOffsetCents(temperament, key, index) / 1200.0);
}
