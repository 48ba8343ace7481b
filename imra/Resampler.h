#pragma once

// Separable resampling with six reconstruction kernels. A horizontal
// resampler changes the width row by row from a contribution list built
// once; a vertical one changes the height over a sliding window of input
// rows. Output position i maps to input position i / scale, with no
// half-pixel offset; samples past the edges are reflected.

#include <cstdint>
#include <memory>
#include <vector>

#include "imra/DataBuffer.h"
#include "imra/ImageFilter.h"

namespace Imra {

// Kernels, as clients choose them.
enum ResampleKind : int32_t {
    kTriangleResample = 1,
    kCubicResample = 2,
    kBellResample = 3,
    kBSplineResample = 4,
    kLanczos3Resample = 5,
    kMitchellResample = 6,
};

struct WeightPair {
    float weight;
    int32_t index;
};

// The pairs of one output position, consecutive in a shared pool.
struct Contribution {
    WeightPair* first;
    int32_t count;
};

// Candidate inputs per output position for input length N, output length M
// and kernel SUPPORT; also tells whether resampling is possible at all.
int32_t resampleWindow(int32_t n, int32_t m, double support);

class Resampler {
public:
    explicit Resampler(double epsilon) : _epsilon(epsilon) {}
    virtual ~Resampler() = default;
    virtual double getSupport() const = 0;
    virtual double evaluate(double x) const = 0;
    // The contributions of every output position 0 .. M - 1 into LIST,
    // their pairs into POOL (room for resampleWindow(N, M, support) * M).
    virtual void buildContributions(double scale, int32_t n, int32_t m, Contribution* list, WeightPair* pool) const;
    // Weights whose magnitude is not above this are dropped.
    virtual double getEpsilon() const { return _epsilon; }

    // The pairs of output position I alone, at most ROOM of them.
    int32_t contributionsAt(double scale, int32_t n, int32_t i, WeightPair* pairs, int32_t room) const;

private:
    double _epsilon;
};

#define IMRA_RESAMPLE_KERNELS(X) \
    X(TriangleResampler)         \
    X(CubicResampler)            \
    X(BellResampler)             \
    X(BSplineResampler)          \
    X(Lanczos3Resampler)         \
    X(MitchellResampler)

#define IMRA_DECLARE_KERNEL(Name)                                      \
    class Name : public Resampler {                                    \
    public:                                                            \
        explicit Name(double epsilon) : Resampler(epsilon) {}          \
        double getSupport() const override;                            \
        double evaluate(double x) const override;                      \
    };
IMRA_RESAMPLE_KERNELS(IMRA_DECLARE_KERNEL)
#undef IMRA_DECLARE_KERNEL

// The kernel of KIND (1 to 6), or null.
Resampler* createResampler(int32_t kind, double epsilon);

// Second base of the horizontal resamplers: lets a vertical resampler
// advance the input by a row that is never resampled.
class XResampler {
public:
    virtual ~XResampler() = default;
    virtual void skipRow();
    virtual void setInput(RowProviderInterface* input);

protected:
    bool _inputIsComposer = false;
    RowProviderInterface* _input = nullptr;  // the filter's input
    DataBuffer _inputRow;
    int32_t _inputHeight = 0;
    int32_t _rowsDelivered = 0;
};

}  // namespace Imra

namespace ImraResample {

// How the samples of one kind are combined from weighted inputs.
struct GraySamples {
    static constexpr int kBytes = 1;
    static constexpr double kEpsilon = 0.0001;
};
struct Data16Samples {
    static constexpr int kBytes = 2;
    static constexpr double kEpsilon = 0.000001;
    int32_t largest = 65535;
};
struct Float32Samples {
    static constexpr int kBytes = 4;
    static constexpr double kEpsilon = 0.0000000001;
    bool hasNoData = false;
    float noData = 0;
};
struct RgbaSamples {
    static constexpr int kBytes = 4;
    static constexpr double kEpsilon = 0.0001;
    bool transparent = false;
};

using Imra::WeightPair;

// One output sample from the weighted samples SAMPLES[index] of PAIRS.
void combineSamples(const GraySamples& s, const WeightPair* pairs, int32_t n, const uint8_t* const* samples,
                    uint8_t* out);
void combineSamples(const Data16Samples& s, const WeightPair* pairs, int32_t n, const uint8_t* const* samples,
                    uint8_t* out);
void combineSamples(const Float32Samples& s, const WeightPair* pairs, int32_t n, const uint8_t* const* samples,
                    uint8_t* out);
void combineSamples(const RgbaSamples& s, const WeightPair* pairs, int32_t n, const uint8_t* const* samples,
                    uint8_t* out);

template <typename Samples>
class XResample : public Imra::ImageFilter, public Imra::XResampler {
public:
    int32_t getNextRow(Imra::DataBuffer& row) override;
    int32_t getRemainingRows() override { return _inputHeight - _rowsDelivered; }

protected:
    // Connects INPUT, as converted to TARGET when there is one.
    XResample(Imra::RowProviderInterface* input, int32_t outputWidth, int32_t kind, const Imra::DataModel* target,
              const Imra::DataModel* outputModel);
    // The input row as samples of this kind: bitonal rows are spread here.
    virtual const uint8_t* samplesOf(const uint8_t* row) { return row; }

    Samples _samples;
    int32_t _outputWidth;
    std::vector<WeightPair> _pool;
    std::vector<Imra::Contribution> _contributions;
    bool _valid = false;
};

template <typename Samples>
class YResample : public Imra::ImageFilter {
public:
    int32_t getNextRow(Imra::DataBuffer& row) override;
    int32_t getRemainingRows() override { return _outputHeight - _rowsDelivered; }

protected:
    YResample(Imra::RowProviderInterface* input, int32_t outputHeight, int32_t kind, const Imra::DataModel* target);

    Samples _samples;
    int32_t _outputHeight;
    int32_t _rowsDelivered = 0;
    int32_t _inputHeight;
    int32_t _inputWidth;
    int32_t _lastRowTaken = -1;
    double _scale;
    double _halfWidth;
    double _inverseScale;
    std::unique_ptr<Imra::Resampler> _kernel;
    std::vector<std::unique_ptr<Imra::DataBuffer>> _window;
    std::vector<uint8_t*> _rows;
    std::vector<WeightPair> _current;
    int32_t _currentCount = 0;
    bool _valid = false;

private:
    void takeRow(int32_t slot);
};

}  // namespace ImraResample

namespace Imra {

// Horizontal resamplers. The float one takes a no-data value (null: none).
class BitonalXResampler : public ImraResample::XResample<ImraResample::GraySamples> {
public:
    BitonalXResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind);
    // A bitonal value becomes gray 255 (bit 1) or 0.
    PixelValue* convertPixelValue(PixelValue& value) override;

private:
    const uint8_t* samplesOf(const uint8_t* row) override;
    std::vector<uint8_t> _spread;
};

class GrayXResampler : public ImraResample::XResample<ImraResample::GraySamples> {
public:
    GrayXResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind);
};

class Data16XResampler : public ImraResample::XResample<ImraResample::Data16Samples> {
public:
    Data16XResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind);
};

class Float32XResampler : public ImraResample::XResample<ImraResample::Float32Samples> {
public:
    Float32XResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind, const float* noData);
};

class RgbXResampler : public ImraResample::XResample<ImraResample::RgbaSamples> {
public:
    RgbXResampler(RowProviderInterface* input, int32_t outputWidth, int32_t kind);
};

class GrayYResampler : public ImraResample::YResample<ImraResample::GraySamples> {
public:
    GrayYResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind);
};

class Data16YResampler : public ImraResample::YResample<ImraResample::Data16Samples> {
public:
    Data16YResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind);
};

class Float32YResampler : public ImraResample::YResample<ImraResample::Float32Samples> {
public:
    Float32YResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind, const float* noData);
};

class RgbYResampler : public ImraResample::YResample<ImraResample::RgbaSamples> {
public:
    RgbYResampler(RowProviderInterface* input, int32_t outputHeight, int32_t kind);
};

}  // namespace Imra
