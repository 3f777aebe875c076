#pragma once
// Linear discriminant analysis: the directions that best separate the classes relative to the
// spread within them.

#include <Eigen/Dense>

#include <vector>

namespace glyphtrain {

// Accumulates class sums and the raw scatter of feature vectors, in blocks so that the scatter
// is one matrix product per block.
class ScatterAccumulator {
public:
    ScatterAccumulator(int dimensions, int classes);
    void add(int classIndex, const double* features);
    void flush();

    int dimensions() const { return dimensions_; }
    int classes() const { return static_cast<int>(counts_.size()); }
    const Eigen::MatrixXd& rawScatter() const { return raw_; }
    const Eigen::MatrixXd& classSums() const { return sums_; } // one column per class
    const std::vector<double>& counts() const { return counts_; }

private:
    static constexpr int kBlock = 1024;
    int dimensions_;
    Eigen::MatrixXd raw_;
    Eigen::MatrixXd sums_;
    std::vector<double> counts_;
    Eigen::MatrixXd block_;
    int pending_ = 0;
};

// The `outputs` most discriminant directions as the rows of the result (outputs x dimensions),
// most discriminant first, scaled so that the spread within a class is 1 along each. The
// within-class scatter is regularised by `ridge` times its mean diagonal, since some features
// never vary.
Eigen::MatrixXd discriminantDirections(const ScatterAccumulator& scatter, int outputs, double ridge = 1e-3);

} // namespace glyphtrain
