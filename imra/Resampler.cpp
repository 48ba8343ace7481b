/*
 * Resamples rows with separable kernels: a Resampler gives a kernel's support and values and turns
 * a scale into lists of weighted input indices. XResample scales each row horizontally from a
 * table built once. YResample keeps a sliding window of input rows and computes each output row's
 * vertical weights as it goes. Both hand each output sample to a combine overload for their sample
 * type (8-bit gray, 16-bit data, 32-bit float with an optional no-data value, RGBA), and the
 * concrete classes at the end pick the data model each input is converted to. When a YResample
 * reads from an XResampler, rows it does not need are skipped through skipRow.
 */
#include "imra/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imra/DataModel.h"
#include "imra/IMRAException.h"
#include "imra/PixelType.h"
#include "imra/RowComposers.h"

namespace Imra {

namespace {

constexpr double kPi = 3.14159265358979323846;

// At 0 the value is 1, avoiding 0 / 0.
double sinc(double t) { return t == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t); }

// Reflects J into 0 .. N - 1: the last sample repeats, the first does not.
// An input narrower than the window can reflect past the other edge; that
// index is held at the edge.
int32_t reflect(int64_t j, int32_t n) {
    // With n = 5, j = -2 becomes 2, j = 5 becomes 4 and j = 6 becomes 3.
    if (j < 0)
        j = -j;
    else if (j >= n)
        j = 2 * int64_t{n} - j - 1;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(j, 0), n - 1));
}

}  // namespace

// Taps per output sample. Reducing widens the kernel by 1 / scale: n = 100, m = 50, support 2
// gives 2 / 0.5 * 2 + 1 = 9. Enlarging uses the whole part of the support: 1.5 gives 3.
int32_t resampleWindow(int32_t n, int32_t m, double support) {
    const double scale = double(m) / n;
    if (scale < 1)
        return static_cast<int32_t>(support / scale * 2 + 1);
    return static_cast<int32_t>(support) * 2 + 1;
}

double TriangleResampler::getSupport() const { return 1; }
double TriangleResampler::evaluate(double x) const {
    const double a = std::fabs(x);
    return a < 1 ? 1 - a : 0;
}

double CubicResampler::getSupport() const { return 1; }
double CubicResampler::evaluate(double x) const {
    const double a = std::fabs(x);
    // Falls from 1 at 0 to 0 at 1 with a flat slope at both ends.
    return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
}

double BellResampler::getSupport() const { return 1.5; }
double BellResampler::evaluate(double x) const {
    const double a = std::fabs(x);
    // The two quadratic pieces meet at 0.5 with value 0.5.
    if (a < 0.5)
        return 0.75 - a * a;
    if (a < 1.5)
        return 0.5 * (a - 1.5) * (a - 1.5);
    return 0;
}

double BSplineResampler::getSupport() const { return 2; }
double BSplineResampler::evaluate(double x) const {
    const double a = std::fabs(x);
    // The cubic B-spline is 2/3 at the centre, so the result smooths rather than passing through
    // the samples.
    if (a < 1)
        return 0.5 * a * a * a - a * a + 2.0 / 3.0;
    if (a < 2)
        return (2 - a) * (2 - a) * (2 - a) / 6;
    return 0;
}

double Lanczos3Resampler::getSupport() const { return 3; }
double Lanczos3Resampler::evaluate(double x) const { return std::fabs(x) < 3 ? sinc(x) * sinc(x / 3) : 0; }

double MitchellResampler::getSupport() const { return 2; }
double MitchellResampler::evaluate(double x) const {
    const double a = std::fabs(x);
    // The Mitchell-Netravali cubic with B = C = 1/3.
    if (a < 1)
        return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
    if (a < 2)
        return (-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
    return 0;
}

// An unknown kind gives null, which the resample constructors turn into an exception. EPSILON is
// the weight at or below which a contribution is dropped.
Resampler* createResampler(int32_t kind, double epsilon) {
    switch (kind) {
    case kTriangleResample:
        return new TriangleResampler(epsilon);
    case kCubicResample:
        return new CubicResampler(epsilon);
    case kBellResample:
        return new BellResampler(epsilon);
    case kBSplineResample:
        return new BSplineResampler(epsilon);
    case kLanczos3Resample:
        return new Lanczos3Resampler(epsilon);
    case kMitchellResample:
        return new MitchellResampler(epsilon);
    default:
        return nullptr;
    }
}

// The centre is i / scale, with no half-pixel offset. When reducing, the kernel is stretched by 1
// / scale and its values are multiplied by scale. Example: triangle, n = 3, scale 2, i = 3 gives c
// = 1.5 and indices 1 .. 2, each with weight 0.5.
int32_t Resampler::contributionsAt(double scale, int32_t n, int32_t i, WeightPair* pairs, int32_t room) const {
    // Clamping the support to n keeps a tiny input from spanning more samples than it has.
    const double w = std::min(getSupport(), double(n));
    const bool reducing = scale < 1;
    const double fw = reducing ? w / scale : w;
    const double c = i / scale;
    const int64_t first = static_cast<int64_t>(std::floor(c - fw + 1));
    const int64_t last = static_cast<int64_t>(c + fw);
    const double epsilon = getEpsilon();
    int32_t count = 0;
    // ROOM caps the count so the list never overruns its share of the pool.
    for (int64_t j = first; j <= last && count < room; ++j) {
        const double weight = reducing ? scale * evaluate((c - double(j)) * scale) : evaluate(c - double(j));
        // Dropped weights mean the list can be shorter than the window and its weights need not
        // add up to one.
        if (std::fabs(weight) > epsilon)
            pairs[count++] = {static_cast<float>(weight), reflect(j, n)};
    }
    return count;
}

// The lists are packed one after another into POOL, which must hold m times the window; each
// list[i].first points into it.
void Resampler::buildContributions(double scale, int32_t n, int32_t m, Contribution* list, WeightPair* pool) const {
    const int32_t window = resampleWindow(n, m, getSupport());
    WeightPair* next = pool;
    for (int32_t i = 0; i < m; ++i) {
        list[i].first = next;
        list[i].count = contributionsAt(scale, n, i, next, window);
        next += list[i].count;
    }
}

// A composer skips without building the row; any other input reads into _inputRow, which is then
// dropped. Either way no output is computed, and nothing is read past the input's height.
void XResampler::skipRow() {
    if (_rowsDelivered >= _inputHeight)
        return;
    if (_inputIsComposer)
        dynamic_cast<RowComposer*>(_input)->skipRow();
    else
        _input->getNextRow(_inputRow);
    ++_rowsDelivered;
}

void XResampler::setInput(RowProviderInterface* input) {
    _input = input;
    // The composer test is made once here, and skipRow relies on it.
    _inputIsComposer = dynamic_cast<RowComposer*>(input) != nullptr;
}

}  // namespace Imra

using namespace Imra;

namespace ImraResample {

namespace {

// The sum is converted by limitToInt and then clamped to 0 .. 255.
uint8_t byteOf(double sum) { return static_cast<uint8_t>(std::min(255, std::max(0, limitToInt(sum)))); }

template <typename T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// FETCH(j) gives the bytes of input sample j.
template <typename Fetch>
void combine(const GraySamples&, const WeightPair* p, int32_t n, Fetch fetch, uint8_t* out) {
    // The 0.5 start is a rounding offset for the integer conversion.
    double sum = 0.5;
    for (int32_t k = 0; k < n; ++k)
        sum += double(p[k].weight) * fetch(p[k].index)[0];
    *out = byteOf(sum);
}

template <typename Fetch>
void combine(const Data16Samples& s, const WeightPair* p, int32_t n, Fetch fetch, uint8_t* out) {
    double sum = 0.5;
    for (int32_t k = 0; k < n; ++k)
        sum += double(p[k].weight) * load<uint16_t>(fetch(p[k].index));
    // The result is clamped to the largest value the input's used bits allow.
    store<uint16_t>(out, static_cast<uint16_t>(std::min(s.largest, std::max(0, limitToInt(sum)))));
}

template <typename Fetch>
void combine(const Float32Samples& s, const WeightPair* p, int32_t n, Fetch fetch, uint8_t* out) {
    // No contributions: the no-data value when there is one, else 0.
    if (n == 0) {
        store<float>(out, s.hasNoData ? s.noData : 0.0f);
        return;
    }
    double acc = 0, noDataWeight = 0, totalWeight = 0;
    double low = 0, high = 0, heaviest = 0;
    float heaviestWeight = 0;
    int32_t valid = 0;
    for (int32_t k = 0; k < n; ++k) {
        const float v = load<float>(fetch(p[k].index));
        totalWeight += p[k].weight;
        // No-data samples stay out of the sum, but their weight is counted.
        if (s.hasNoData && v == s.noData) {
            noDataWeight += p[k].weight;
            continue;
        }
        acc += double(p[k].weight) * v;
        if (valid == 0 || v < low)
            low = v;
        if (valid == 0 || v > high)
            high = v;
        if (valid == 0 || p[k].weight > heaviestWeight)
            heaviestWeight = p[k].weight, heaviest = v;
        ++valid;
    }
    // When every contribution is no-data, so is the result.
    if (valid == 0) {
        store<float>(out, s.noData);
        return;
    }
    if (valid < n) {
        // More than half of the total weight in no-data gives no-data. Otherwise that weight goes
        // to the heaviest valid value: weights 0.25, 0.5, 0.25 with the first no-data give 0.5 *
        // v2 + 0.25 * v3 + 0.25 * v2.
        if (2 * noDataWeight > totalWeight) {
            store<float>(out, s.noData);
            return;
        }
        acc += noDataWeight * heaviest;
        // A result that lands on the no-data value is stored as no-data without the clamp below.
        if (static_cast<float>(acc) == s.noData) {
            store<float>(out, s.noData);
            return;
        }
    }
    // Clamping to the valid samples' range stops negative kernel lobes (Lanczos, Mitchell) from
    // overshooting.
    store<float>(out, static_cast<float>(std::min(high, std::max(low, acc))));
}

template <typename Fetch>
void combine(const RgbaSamples& s, const WeightPair* p, int32_t n, Fetch fetch, uint8_t* out) {
    // Only inputs with 32 used bits count fully transparent contributions.
    int32_t clear = 0;
    for (int32_t k = 0; s.transparent && k < n; ++k)
        clear += fetch(p[k].index)[3] == 0;
    if (clear == 0) {
        double sums[4] = {0.5, 0.5, 0.5, 0.5};
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* px = fetch(p[k].index);
            for (int c = 0; c < 4; ++c)
                sums[c] += double(p[k].weight) * px[c];
        }
        for (int c = 0; c < 4; ++c)
            out[c] = byteOf(sums[c]);
        return;
    }
    // An all-transparent group keeps the first contribution's colour with alpha 0.
    if (clear == n) {
        std::memcpy(out, fetch(p[0].index), 4);
        out[3] = 0;
        return;
    }
    double sums[4] = {0.5, 0.5, 0.5, 0.5};
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* px = fetch(p[k].index);
        const double w = p[k].weight;
        if (px[3] != 0) {
            for (int c = 0; c < 4; ++c)
                sums[c] += w * px[c];
            continue;
        }
        // A transparent contribution pulls alpha down by ten times its weight and lends its weight
        // to the colour of the nearest opaque contribution. Weights 0.5 clear and 0.5 at alpha 255
        // give 0.5 + 127.5 - 5 = 123 before the threshold below.
        sums[3] -= 10 * w;
        // The colour of the nearest opaque contribution, the later one
        // first at each distance.
        for (int32_t d = 1; d < n; ++d) {
            const uint8_t* near = nullptr;
            if (k + d < n && fetch(p[k + d].index)[3] != 0)
                near = fetch(p[k + d].index);
            else if (k - d >= 0 && fetch(p[k - d].index)[3] != 0)
                near = fetch(p[k - d].index);
            if (near != nullptr) {
                for (int c = 0; c < 3; ++c)
                    sums[c] += w * near[c];
                break;
            }
        }
    }
    for (int c = 0; c < 4; ++c)
        out[c] = byteOf(sums[c]);
    // Mixed groups end fully opaque or fully clear: 123 becomes 255, while 0.25 opaque with 0.75
    // clear gives 56 and becomes 0.
    out[3] = out[3] > 108 ? 255 : 0;
}

// Non-template entry points that read sample j from an array of sample pointers.
#define IMRA_COMBINE_SAMPLES(Samples)                                                                  \
    void combineSamples(const Samples& s, const WeightPair* pairs, int32_t n, const uint8_t* const* samples, \
                        uint8_t* out) {                                                                   \
        combine(s, pairs, n, [samples](int32_t j) { return samples[j]; }, out);                           \
    }
IMRA_COMBINE_SAMPLES(GraySamples)
IMRA_COMBINE_SAMPLES(Data16Samples)
IMRA_COMBINE_SAMPLES(Float32Samples)
IMRA_COMBINE_SAMPLES(RgbaSamples)
#undef IMRA_COMBINE_SAMPLES

template <typename Samples>
XResample<Samples>::XResample(RowProviderInterface* input, int32_t outputWidth, int32_t kind,
                              const DataModel* target, const DataModel* outputModel)
    : _outputWidth(outputWidth) {
    // A given target model makes the input converted to it first. Failures are thrown as a pointer
    // to a new exception.
    _valid = target != nullptr ? addConvertedInput(input, *target) : addInput(input);
    if (!_valid)
        throw new ImageFilterException("No valid inputs", kFilterNoValidInputs);
    RowProviderInterface* connected = getInput(0);
    const Size in = connected->getSize();
    if (outputModel != nullptr)
        Init(Size(outputWidth, in.height), *outputModel);
    else
        Init(Size(outputWidth, in.height));
    _inputHeight = in.height;
    // Room for every sample the contributions can name, whatever the
    // input's pixel type.
    _inputRow.resize(std::max<int32_t>(rowBufferBytes(*connected), Samples::kBytes * std::max(in.width, 1)));
    // Zeroing gives bytes the input does not write a defined value.
    std::memset(_inputRow.getData(), 0, size_t(_inputRow.getSize()));
    const std::unique_ptr<Resampler> kernel(createResampler(kind, Samples::kEpsilon));
    if (!kernel)
        throw new ImageFilterException("No valid inputs", kFilterNoValidInputs);
    // An empty input is treated as one sample wide, so the scale never divides by zero.
    const int32_t n = std::max(in.width, 1);
    const int32_t window = resampleWindow(n, std::max(outputWidth, 1), kernel->getSupport());
    // One window per output pixel, the same room buildContributions allows each list.
    _pool.resize(size_t(window) * size_t(std::max(outputWidth, 0)));
    _contributions.resize(size_t(std::max(outputWidth, 0)));
    // Scale is output over input width: 100 in and 50 out give 0.5.
    kernel->buildContributions(double(outputWidth) / n, n, outputWidth, _contributions.data(), _pool.data());
    setInput(connected);
}

template <typename Samples>
int32_t XResample<Samples>::getNextRow(DataBuffer& row) {
    // After the last row the count is returned and nothing is read.
    if (_rowsDelivered >= _inputHeight)
        return _rowsDelivered;
    _input->getNextRow(_inputRow);
    // samplesOf lets a subclass expand a packed row into one sample per pixel.
    const uint8_t* samples = samplesOf(_inputRow.getData());
    uint8_t* out = row.getData();
    auto fetch = [samples](int32_t j) { return samples + size_t(j) * Samples::kBytes; };
    for (int32_t i = 0; i < _outputWidth; ++i)
        combine(_samples, _contributions[i].first, _contributions[i].count, fetch, out + size_t(i) * Samples::kBytes);
    return ++_rowsDelivered;
}

template <typename Samples>
YResample<Samples>::YResample(RowProviderInterface* input, int32_t outputHeight, int32_t kind,
                              const DataModel* target)
    : _outputHeight(outputHeight) {
    _valid = target != nullptr ? addConvertedInput(input, *target) : addInput(input);
    if (!_valid)
        throw new ImageFilterException("No valid inputs", kFilterNoValidInputs);
    RowProviderInterface* connected = getInput(0);
    const Size in = connected->getSize();
    _inputWidth = in.width;
    // Height is at least 1, as the width is for XResample.
    _inputHeight = std::max(in.height, 1);
    Init(Size(in.width, outputHeight));
    _kernel.reset(createResampler(kind, Samples::kEpsilon));
    if (!_kernel)
        throw new ImageFilterException("No valid inputs", kFilterNoValidInputs);
    // _halfWidth matches the reach contributionsAt uses, so the window holds every row one output
    // row can name.
    _scale = double(outputHeight) / _inputHeight;
    const double w = std::min(_kernel->getSupport(), double(_inputHeight));
    _inverseScale = 1 / _scale;
    _halfWidth = _scale < 1 ? w / _scale : w;
    const int32_t windowSize = static_cast<int32_t>(2 * _halfWidth + 1);
    const int32_t rowBytes = std::max<int32_t>(rowBufferBytes(*connected), Samples::kBytes * std::max(in.width, 1));
    _current.resize(size_t(windowSize));
    for (int32_t slot = 0; slot < windowSize; ++slot) {
        _window.push_back(std::make_unique<DataBuffer>(rowBytes));
        std::memset(_window.back()->getData(), 0, size_t(rowBytes));
        _rows.push_back(_window.back()->getData());
        // The window is primed with the first rows, or with copies once the input runs out.
        takeRow(slot);
    }
}

// The next input row into SLOT, or a copy of the slot before once the
// input is used up (the first slot then stays as it is).
template <typename Samples>
void YResample<Samples>::takeRow(int32_t slot) {
    RowProviderInterface* input = getInput(0);
    // Reading stops after _inputHeight rows or when the input reports none left; later slots
    // repeat the previous row, so rows past the bottom read as the last one.
    if (_lastRowTaken + 1 < _inputHeight && input->getRemainingRows() > 0)
        input->getNextRow(*_window[size_t(slot)]);
    else if (slot > 0)
        std::memcpy(_rows[size_t(slot)], _rows[size_t(slot) - 1], size_t(_window[size_t(slot)]->getSize()));
    ++_lastRowTaken;
}

template <typename Samples>
int32_t YResample<Samples>::getNextRow(DataBuffer& row) {
    if (_rowsDelivered >= _outputHeight)
        return _rowsDelivered;
    const int32_t windowSize = static_cast<int32_t>(_window.size());
    // Vertical weights are computed per output row instead of tabled.
    _currentCount = _kernel->contributionsAt(_scale, _inputHeight, _rowsDelivered, _current.data(), windowSize);
    int32_t lo = _inputHeight, hi = -1;
    for (int32_t k = 0; k < _currentCount; ++k) {
        lo = std::min(lo, _current[size_t(k)].index);
        hi = std::max(hi, _current[size_t(k)].index);
    }
    // With an XResampler input, rows before the window's new start are skipped without resampling.
    if (auto* horizontal = dynamic_cast<XResampler*>(getInput(0)))
        while (_lastRowTaken < lo - 1) {
            horizontal->skipRow();
            ++_lastRowTaken;
        }
    while (_lastRowTaken < hi) {
        // _window and _rows rotate together, so each slot's buffer and its data pointer stay
        // paired; the oldest slot moves last and is refilled.
        std::rotate(_window.begin(), _window.begin() + 1, _window.end());
        std::rotate(_rows.begin(), _rows.begin() + 1, _rows.end());
        takeRow(windowSize - 1);
    }
    // Row _lastRowTaken sits in the last slot: with a window of 5 and _lastRowTaken 7, base is -3,
    // so row 7 is slot 4 and row 3 is slot 0.
    const int32_t base = windowSize - _lastRowTaken - 1;
    uint8_t* const* rows = _rows.data();
    uint8_t* out = row.getData();
    for (int32_t x = 0; x < _inputWidth; ++x) {
        const size_t at = size_t(x) * Samples::kBytes;
        auto fetch = [rows, base, windowSize, at](int32_t j) {
            // An index outside the window is held at the nearest slot.
            const int32_t slot = std::min(windowSize - 1, std::max(0, j + base));
            return rows[slot] + at;
        };
        combine(_samples, _current.data(), _currentCount, fetch, out + at);
    }
    return ++_rowsDelivered;
}

// Explicit instantiations for the four sample types used by the classes below.
template class XResample<GraySamples>;
template class XResample<Data16Samples>;
template class XResample<Float32Samples>;
template class XResample<RgbaSamples>;
template class YResample<GraySamples>;
template class YResample<Data16Samples>;
template class YResample<Float32Samples>;
template class YResample<RgbaSamples>;

}  // namespace ImraResample

namespace Imra {

namespace {

// Each target model is built once and shared by every resampler.
const RgbGrayModel& grayModel() {
    static const RgbGrayModel model;
    return model;
}
const RgbModel& rgbModel() {
    static const RgbModel model(32);
    return model;
}
const BitonalModel& bitonalModel() {
    static const BitonalModel model;
    return model;
}

// Used bits are held to 1 .. 16: 12 bits give 4095.
int32_t largestOf(RowProviderInterface& input) {
    const int32_t bits = std::min(16, std::max(1, input.getDataModel().getBitsUsed()));
    return (1 << bits) - 1;
}

}  // namespace

BitonalXResampler::BitonalXResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind)
    : XResample(input, outputWidth, kind, &bitonalModel(), &grayModel()) {
    // One gray byte per input pixel.
    _spread.resize(size_t(std::max(getInput(0)->getSize().width, 1)));
}

const uint8_t* BitonalXResampler::samplesOf(const uint8_t* row) {
    for (size_t x = 0; x < _spread.size(); ++x)
        _spread[x] = (row[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
    return _spread.data();
}

// A bitonal value becomes gray 0 or 255, matching the spread samples.
PixelValue* BitonalXResampler::convertPixelValue(PixelValue& value) {
    PixelValue* result = ImageFilter::convertPixelValue(value);
    if (value.type == kBitonalValue) {
        value.value = (value.value & 1) != 0 ? 255 : 0;
        value.type = kGrayValue;
        result = &value;
    }
    return result;
}

GrayXResampler::GrayXResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind)
    : XResample(input, outputWidth, kind, &grayModel(), nullptr) {}

Data16XResampler::Data16XResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind)
    : XResample(input, outputWidth, kind, nullptr, nullptr) {
    _samples.largest = largestOf(*getInput(0));
}

Float32XResampler::Float32XResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind,
                                     const float* noData)
    : XResample(input, outputWidth, kind, nullptr, nullptr) {
    _samples.hasNoData = noData != nullptr;
    // Without NODATA every float is treated as data.
    _samples.noData = noData != nullptr ? *noData : 0.0f;
}

RgbXResampler::RgbXResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind)
    : XResample(input, outputWidth, kind, &rgbModel(), nullptr) {
    // Alpha is taken into account only when the input uses 32 bits.
    _samples.transparent = getInput(0)->getDataModel().getBitsUsed() == 32;
}

GrayYResampler::GrayYResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind)
    : YResample(input, outputHeight, kind, &grayModel()) {}

Data16YResampler::Data16YResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind)
    : YResample(input, outputHeight, kind, nullptr) {
    _samples.largest = largestOf(*getInput(0));
}

Float32YResampler::Float32YResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind,
                                     const float* noData)
    : YResample(input, outputHeight, kind, nullptr) {
    _samples.hasNoData = noData != nullptr;
    _samples.noData = noData != nullptr ? *noData : 0.0f;
}

RgbYResampler::RgbYResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind)
    : YResample(input, outputHeight, kind, &rgbModel()) {
    _samples.transparent = getInput(0)->getDataModel().getBitsUsed() == 32;
}

}  // namespace Imra
