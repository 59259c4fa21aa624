#pragma once

#include <QSplitter>

#include <functional>

// A splitter whose dividers go where a rule says: the owner installs the rule, and both
// user drags and programmatic moves pass through it. Main thread.
class DividerSplitter : public QSplitter
{
    Q_OBJECT
public:
    // (divider index, proposed position) -> position; divider i lies after widget i.
    using Rule = std::function<int(int divider, int proposed)>;

    explicit DividerSplitter(Qt::Orientation orientation, QWidget *parent = nullptr);

    void setRule(Rule rule) { m_rule = std::move(rule); }
    int constrain(int divider, int proposed) const;
    // Moves divider i as a drag would, through the rule.
    void dragDivider(int divider, int position);

protected:
    QSplitterHandle *createHandle() override;

private:
    Rule m_rule;
};
