// The PDF tools' module: conversion to PDF, merging, rendering pages (qpdf, poppler).

#include "entry/toolmodule.h"
#include "tools/pdfconverter.h"
#include "tools/pdfutils.h"

TX_TOOL_MODULE_MAIN
{
    return ToolModule::run(
        argc, argv,
        {
            {QStringLiteral("--to-pdf"), ToolDispatch::pathsOnly(&PDFConverter::convert)},
            {QStringLiteral("--merge-pdf"), ToolDispatch::pathsOnly(&PDFUtils::merge)},
            {QStringLiteral("--pdf-to-png"), ToolDispatch::pathsOnly(&PDFUtils::toPNG)},
        });
}
