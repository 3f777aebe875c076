#include "Lda.h"

#include <Eigen/Eigenvalues>

namespace glyphtrain {

ScatterAccumulator::ScatterAccumulator(int dimensions, int classes)
    : dimensions_(dimensions), raw_(Eigen::MatrixXd::Zero(dimensions, dimensions)),
      sums_(Eigen::MatrixXd::Zero(dimensions, classes)), counts_(static_cast<std::size_t>(classes), 0.0),
      block_(kBlock, dimensions) {}

void ScatterAccumulator::add(int classIndex, const double* features) {
    Eigen::Map<const Eigen::VectorXd> x(features, dimensions_);
    sums_.col(classIndex) += x;
    counts_[static_cast<std::size_t>(classIndex)] += 1;
    block_.row(pending_++) = x.transpose();
    if (pending_ == kBlock) flush();
}

void ScatterAccumulator::flush() {
    if (pending_ == 0) return;
    auto rows = block_.topRows(pending_);
    raw_.noalias() += rows.transpose() * rows;
    pending_ = 0;
}

Eigen::MatrixXd discriminantDirections(const ScatterAccumulator& scatter, int outputs, double ridge) {
    const int d = scatter.dimensions();
    double total = 0;
    Eigen::VectorXd globalSum = Eigen::VectorXd::Zero(d);
    Eigen::MatrixXd classPart = Eigen::MatrixXd::Zero(d, d); // sum over classes of s_c s_c^T / n_c
    for (int c = 0; c < scatter.classes(); ++c) {
        const double n = scatter.counts()[static_cast<std::size_t>(c)];
        if (n == 0) continue;
        const Eigen::VectorXd s = scatter.classSums().col(c);
        classPart.noalias() += s * s.transpose() / n;
        globalSum += s;
        total += n;
    }
    Eigen::MatrixXd within = scatter.rawScatter() - classPart;
    Eigen::MatrixXd between = classPart - globalSum * globalSum.transpose() / total;
    within = (within + within.transpose()) / 2; // exact symmetry for the solver
    between = (between + between.transpose()) / 2;
    within.diagonal().array() += ridge * within.trace() / d;

    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(between, within);
    // Eigenvalues come in ascending order with v^T W v = 1; the spread within a class along v is
    // then 1 / total, so v is scaled by sqrt(total).
    Eigen::MatrixXd directions(outputs, d);
    for (int i = 0; i < outputs; ++i) {
        Eigen::VectorXd v = solver.eigenvectors().col(d - 1 - i) * std::sqrt(total);
        // A fixed sign makes the result independent of the solver's choice.
        Eigen::Index largest;
        v.cwiseAbs().maxCoeff(&largest);
        if (v(largest) < 0) v = -v;
        directions.row(i) = v.transpose();
    }
    return directions;
}

} // namespace glyphtrain
