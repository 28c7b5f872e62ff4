#pragma once

#include <cstddef>
#include <span>

namespace sarnex {

// A column-major block inside a larger array: rows × cols elements, columns ld apart. Indices are
// 0-based. The kernels pass sub-blocks of their fixed-size work matrices this way.
struct MatrixView {
    double* data;
    std::size_t rows;
    std::size_t cols;
    std::size_t ld;

    double& operator()(std::size_t r, std::size_t c) const { return data[r + ld * c]; }

    // Rows first_row .. rows-1 of column c.
    std::span<double> column(std::size_t c, std::size_t first_row = 0) const {
        return {data + first_row + ld * c, rows - first_row};
    }

    MatrixView block(std::size_t first_row, std::size_t first_col, std::size_t n_rows,
                     std::size_t n_cols) const {
        return {data + first_row + ld * first_col, n_rows, n_cols, ld};
    }
};

}  // namespace sarnex
