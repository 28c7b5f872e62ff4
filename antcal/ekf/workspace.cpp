/*
 * Sizes, allocates and releases the filter's matrices as views into one block. A single shape
 * table drives both the element count and the assignment of the pointers, so the two passes agree
 * on size and order. The work space owns the block through a raw pointer: a copy of the structure
 * shares it, and only one of them may be freed.
 */
#include "antcal/ekf/workspace.h"

#include <initializer_list>
#include <new>

namespace AntCal {

namespace {

struct MatrixShape {
    ekf_err_mat_t ekf_err_workspace_t::*member;
    std::uint32_t rows;
    std::uint32_t cols;
};

template <typename Visit>
void for_each_matrix(std::uint32_t ns, std::uint32_t nm, std::uint32_t nx, std::uint32_t np,
                     std::uint32_t no, Visit visit) {
    using W = ekf_err_workspace_t;
    // The order here is the order in the block. A matrix added to the structure needs an entry, or
    // it keeps a null pointer and zero size.
    const MatrixShape shapes[] = {
        {&W::x, ns, 1},           {&W::z_last, nm, 1},
        {&W::spare_state, nx, 1}, {&W::spare_obs, no, 1},
        {&W::spare_proc, np, 1},  {&W::P, ns, ns},
        {&W::Q, np, np},          {&W::R_obs, no, no},
        {&W::S, nm, nm},          {&W::K, ns, nm},
        {&W::Phi, ns, ns},        {&W::G, ns, np},
        {&W::H, nm, ns},          {&W::spare_meas_obs, nm, no},
        {&W::x_pred, ns, 1},      {&W::P_pred, ns, ns},
        {&W::h, nm, 1},           {&W::dx, ns, 1},
        {&W::P_upd, ns, ns},      {&W::z, nm, 1},
        {&W::P_PhiT, ns, ns},     {&W::Ppred_HT, ns, nm},
        {&W::S_inv, nm, nm},      {&W::GQGT_eeT, ns, ns},
        {&W::K2, ns, nm},         {&W::W, nm, nm},
        {&W::GQ, ns, np},         {&W::spare_meas_obs2, nm, no},
        {&W::e, ns, 1},           {&W::r, nm, 1},
    };
    for (const MatrixShape& s : shapes) visit(s);
}

}  // namespace

std::size_t ekf_workspace_elements(std::uint32_t n_state, std::uint32_t n_meas,
                                   std::uint32_t n_spare, std::uint32_t n_proc,
                                   std::uint32_t n_obs) {
    std::size_t total = 0;
    // Widening before the multiplication keeps a large product from wrapping at 32 bits. With all
    // five sizes 1 the total is 30.
    for_each_matrix(n_state, n_meas, n_spare, n_proc, n_obs,
                    [&](const MatrixShape& s) { total += std::size_t{s.rows} * s.cols; });
    return total;
}

bool ekf_workspace_init(ekf_err_workspace_t& ws, std::uint32_t n_state, std::uint32_t n_meas,
                        std::uint32_t n_spare, std::uint32_t n_proc, std::uint32_t n_obs) {
    // Runs delete[] on the old block, so ws must have been initialised; it also leaves ws empty if
    // the allocation below fails.
    ekf_workspace_free(ws);
    const std::size_t total = ekf_workspace_elements(n_state, n_meas, n_spare, n_proc, n_obs);
    // The parentheses zero the elements, and the minimum of one keeps the block non-null when all
    // matrices are empty.
    double* block = new (std::nothrow) double[total == 0 ? 1 : total]();
    if (block == nullptr) return false;

    std::size_t offset = 0;
    for_each_matrix(n_state, n_meas, n_spare, n_proc, n_obs, [&](const MatrixShape& s) {
        ekf_err_mat_t& m = ws.*(s.member);
        m.rows = s.rows;
        m.cols = s.cols;
        // Empty matrices get null rather than a neighbour's address. With n_state = 2 and n_meas =
        // 1, x starts at 0 and z_last at 2.
        m.data = (s.rows == 0 || s.cols == 0) ? nullptr : block + offset;
        offset += std::size_t{s.rows} * s.cols;
    });
    ws.block = block;
    ws.block_elements = total;
    // The block is already zero, so this only adds unit diagonals; G and spare_meas_obs stay zero
    // unless their dimensions match.
    for (ekf_err_mat_t* m : {&ws.P, &ws.P_pred, &ws.P_upd, &ws.Phi, &ws.G, &ws.spare_meas_obs})
        if (m->data != nullptr) ekf_mat_set_identity(*m);
    ws.n_state = n_state;
    ws.n_meas = n_meas;
    ws.n_spare = n_spare;
    ws.n_proc = n_proc;
    ws.n_obs = n_obs;
    return true;
}

void ekf_workspace_free(ekf_err_workspace_t& ws) {
    delete[] ws.block;
    // Resetting the structure drops the dangling views, and since delete[] accepts null a second
    // call does nothing.
    ws = ekf_err_workspace_t{};
}

}  // namespace AntCal
