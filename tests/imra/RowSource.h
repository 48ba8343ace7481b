/*
 * Serves test rows from vectors one by one, as a row provider does. Each row is cleared to the
 * bytes per row that follow from width and pixel type, and short or empty rows stay padded with
 * zeros. The public fields set the answers to queries, count notifications and flag destruction.
 * pullRows reads the rows in order through one reused buffer and keeps the first BYTES of each.
 */
#pragma once

// A row provider over rows held in memory, for the filter, converter and
// image tests and the PAM tool.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imra/DataModel.h"
#include "imra/PixelType.h"
#include "imra/RowProviderInterface.h"

namespace imratest {

class MemoryRows : public Imra::RowProviderInterface {
public:
    // ROWS hold the bytes of each row (padding may be left out).
    MemoryRows(const Imra::DataModel& model, int32_t width, std::vector<std::vector<uint8_t>> rows)
        : _model(model.clone()), _width(width), _rows(std::move(rows)) {}
    // HEIGHT zeroed rows.
    MemoryRows(const Imra::DataModel& model, int32_t width, int32_t height)
        : MemoryRows(model, width, std::vector<std::vector<uint8_t>>(static_cast<size_t>(height))) {}
    ~MemoryRows() override {
        // Lets a test check whether whatever holds the provider has deleted it.
        if (destroyed != nullptr)
            *destroyed = true;
    }

    int32_t getNextRow(Imra::DataBuffer& row) override {
        // Once past the end, ROW is left untouched and the count of rows already handed out is
        // returned.
        if (_next >= _rows.size())
            return static_cast<int32_t>(_next);
        const std::vector<uint8_t>& bytes = _rows[_next++];
        // The row is cleared first so that bytes not supplied, such as padding or a zeroed row,
        // read as 0.
        std::memset(row.getData(), 0, static_cast<size_t>(getBytesPerRow()));
        if (!bytes.empty())
            std::memcpy(row.getData(), bytes.data(), std::min<size_t>(bytes.size(), getBytesPerRow()));
        // Returns the number of rows handed out so far, for example 1 after the first call.
        return static_cast<int32_t>(_next);
    }
    int32_t getRemainingRows() override { return static_cast<int32_t>(_rows.size() - _next); }
    Imra::Size getSize() override { return Imra::Size(_width, static_cast<int32_t>(_rows.size())); }
    const Imra::DataModel& getDataModel() override { return *_model; }
    bool queryCapability() override { return capability; }
    bool getColumnExtent(int32_t& first, int32_t& count) override {
        first = extentFirst;
        // The extent runs from extentFirst to the right edge.
        count = _width - extentFirst;
        return extentAnswer;
    }
    void notifyProvider() override { ++notifications; }
    int32_t isAvailable() override { return available; }
    int64_t getBytesPerRow() override { return Imra::bytesPerRow(_width, _model->getPixelType()); }
    bool isReady() override { return ready; }

    // Answers a test may change.
    bool capability = false;
    int32_t extentFirst = 0;
    bool extentAnswer = true;
    int32_t available = 1;
    bool ready = true;
    int notifications = 0;
    bool* destroyed = nullptr;

private:
    std::unique_ptr<Imra::DataModel> _model;
    int32_t _width;
    std::vector<std::vector<uint8_t>> _rows;
    size_t _next = 0;
};

// Pulls every row of PROVIDER, each trimmed to BYTES.
inline std::vector<std::vector<uint8_t>> pullRows(Imra::RowProviderInterface& provider, size_t bytes) {
    // One buffer sized by the provider is reused, so each row's bytes are copied out right away.
    Imra::DataBuffer row(static_cast<int32_t>(provider.getBytesPerRow()));
    std::vector<std::vector<uint8_t>> rows;
    // The height is read once, before any rows are taken.
    const int32_t height = provider.getSize().height;
    for (int32_t y = 0; y < height; ++y) {
        provider.getNextRow(row);
        rows.emplace_back(row.getData(), row.getData() + bytes);
    }
    return rows;
}

}  // namespace imratest
