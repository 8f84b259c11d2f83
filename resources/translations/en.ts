<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>正在导出数据集…</source>
        <translation>Exporting the dataset…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>导出数据集</source>
        <translation>Export dataset</translation>
    </message>
</context>
<context>
    <name>markora::BrightnessContrastDialog</name>
    <message>
        <source>Brightness/Contrast</source>
        <translation>Brightness/Contrast</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>Contrast</translation>
    </message>
</context>
<context>
    <name>markora::Canvas</name>
    <message>
        <source>Click &amp; drag to move point</source>
        <translation>Click &amp; drag to move point</translation>
    </message>
    <message>
        <source>Click to create point</source>
        <translation>Click to create point</translation>
    </message>
    <message>
        <source>Click &amp; drag to move shape &apos;%s&apos;</source>
        <translation>Click &amp; drag to move shape &apos;%s&apos;</translation>
    </message>
    <message>
        <source>魔棒容差：%1</source>
        <translation>Wand tolerance: %1</translation>
    </message>
    <message>
        <source>未找到轮廓</source>
        <translation>No outline found</translation>
    </message>
    <message>
        <source>%1 — 第 %2 个，共 %3 个；N 跳过，Shift+单击标为隐藏</source>
        <translation>%1 — %2 of %3; N skips, Shift+click marks hidden</translation>
    </message>
    <message>
        <source>未放置：%1 — 指针移到位置后按它的数字放置</source>
        <translation>Not placed: %1 — point where one goes and press its number</translation>
    </message>
    <message>
        <source>，</source>
        <comment>between the entries of a list</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>Brush radius: %1 px</source>
        <translation>Brush radius: %1 px</translation>
    </message>
    <message>
        <source>请先选择一个多边形、矩形或圆, 再画出切线</source>
        <translation>Select a polygon, rectangle or circle first, then draw the cut</translation>
    </message>
</context>
<context>
    <name>markora::ChannelsPanel</name>
    <message>
        <source>Red</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Cyan</translation>
    </message>
    <message>
        <source>Magenta</source>
        <translation>Magenta</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Grey</translation>
    </message>
    <message>
        <source>Other…</source>
        <translation>Other…</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Window from the 0.1 and 99.9 percentiles of the channel</source>
        <translation>Window from the 0.1 and 99.9 percentiles of the channel</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>Minimum</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>Maximum</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Gamma</translation>
    </message>
    <message>
        <source>Channel %1</source>
        <translation>Channel %1</translation>
    </message>
    <message>
        <source>Channel colour</source>
        <translation>Channel colour</translation>
    </message>
</context>
<context>
    <name>markora::ExportDatasetDialog</name>
    <message>
        <source>线条和点导出为多边形，宽度</source>
        <translation>Lines and points exported as polygons, width</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>导出数据集</source>
        <translation>Export dataset</translation>
    </message>
    <message>
        <source>检测（矩形框）</source>
        <translation>Detection (boxes)</translation>
    </message>
    <message>
        <source>分割（多边形）</source>
        <translation>Segmentation (polygons)</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> pixels</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>YOLO 任务</source>
        <translation>YOLO task</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>请选择输出文件夹</source>
        <translation>Please choose an output folder</translation>
    </message>
    <message numerus="yes">
        <source>导出当前文件夹的 %n 个标签文件</source>
        <translation>
            <numerusform>Export the %n label file of the current folder</numerusform>
            <numerusform>Export the %n label files of the current folder</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>markora::FileListModel</name>
    <message>
        <source>page %1 / %2</source>
        <translation>page %1 / %2</translation>
    </message>
</context>
<context>
    <name>markora::LabelDialog</name>
    <message>
        <source>Enter object label</source>
        <translation>Enter object label</translation>
    </message>
    <message>
        <source>Group ID</source>
        <translation>Group ID</translation>
    </message>
</context>
<context>
    <name>markora::MainWindow</name>
    <message>
        <source>画笔</source>
        <translation>Brush</translation>
    </message>
    <message>
        <source>在选定的掩膜上绘画, 未选定时新建掩膜. Shift+拖动擦除, [ 和 ] 调整半径</source>
        <translation>Paint into the selected mask, or a new one when none is selected. Shift+drag erases, [ and ] change the radius</translation>
    </message>
    <message>
        <source>橡皮擦</source>
        <translation>Eraser</translation>
    </message>
    <message>
        <source>擦除选定掩膜的像素. [ 和 ] 调整半径</source>
        <translation>Erase pixels of the selected mask. [ and ] change the radius</translation>
    </message>
    <message>
        <source>合并</source>
        <translation>Union</translation>
    </message>
    <message>
        <source>将选定的形状合并为一个</source>
        <translation>Combine the selected shapes into one</translation>
    </message>
    <message>
        <source>相减</source>
        <translation>Subtract</translation>
    </message>
    <message>
        <source>从第一个选定的形状中减去其他形状</source>
        <translation>Cut the other selected shapes out of the first</translation>
    </message>
    <message>
        <source>相交</source>
        <translation>Intersect</translation>
    </message>
    <message>
        <source>保留选定形状的共同部分</source>
        <translation>Keep what the selected shapes have in common</translation>
    </message>
    <message>
        <source>转为掩膜</source>
        <translation>Convert to Mask</translation>
    </message>
    <message>
        <source>将选定的多边形、矩形和圆转为像素掩膜</source>
        <translation>Turn the selected polygons, rectangles and circles into pixel masks</translation>
    </message>
    <message>
        <source>转为多边形</source>
        <translation>Convert to Polygons</translation>
    </message>
    <message>
        <source>将选定的掩膜沿外边界转为多边形</source>
        <translation>Turn the selected masks into polygons along their outer boundaries</translation>
    </message>
    <message>
        <source>形状运算</source>
        <translation>Combine shapes</translation>
    </message>
    <message>
        <source>请选择两个或更多形状。</source>
        <translation>Select two or more shapes.</translation>
    </message>
    <message>
        <source>%1 个孔洞无法用多边形表示，已丢失</source>
        <translation>%1 holes cannot be held by polygons and were lost</translation>
    </message>
    <message>
        <source>%1 started.</source>
        <translation>%1 started.</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>Flags</translation>
    </message>
    <message>
        <source>多边形标签</source>
        <translation>Polygon Labels</translation>
    </message>
    <message>
        <source>Select label to start annotating for it. Press &apos;Esc&apos; to deselect.</source>
        <translation>Select label to start annotating for it. Press &apos;Esc&apos; to deselect.</translation>
    </message>
    <message>
        <source>标签列表</source>
        <translation>Label List</translation>
    </message>
    <message>
        <source>查找文件名</source>
        <translation>Search file names</translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>File List</translation>
    </message>
    <message>
        <source>Command failed: %1</source>
        <translation>Command failed: %1</translation>
    </message>
    <message>
        <source>Command failed</source>
        <translation>Command failed</translation>
    </message>
    <message>
        <source>&amp;退出</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit the program</translation>
    </message>
    <message>
        <source>&amp;打开</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>打开图片或标签</source>
        <translation>Open an image or a label file</translation>
    </message>
    <message>
        <source>&amp;打开
文件夹</source>
        <translation>Open
D&amp;ir</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open a folder of images</translation>
    </message>
    <message>
        <source>&amp;下一张</source>
        <translation>&amp;Next Image</translation>
    </message>
    <message>
        <source>按住Ctl+Shift可复制标签</source>
        <translation>Hold Ctrl+Shift to carry the labels over</translation>
    </message>
    <message>
        <source>&amp;上一张</source>
        <translation>&amp;Prev Image</translation>
    </message>
    <message>
        <source>按住Ctl+Shift可复制标签)</source>
        <translation>Hold Ctrl+Shift to carry the labels over</translation>
    </message>
    <message>
        <source>&amp;保存</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>保存标签到文件</source>
        <translation>Save the labels to a file</translation>
    </message>
    <message>
        <source>&amp;保存为</source>
        <translation>Save &amp;As</translation>
    </message>
    <message>
        <source>保存标签到不同文件</source>
        <translation>Save the labels to a different file</translation>
    </message>
    <message>
        <source>&amp;删除文件</source>
        <translation>&amp;Delete File</translation>
    </message>
    <message>
        <source>删除当前标签文件</source>
        <translation>Delete the current label file</translation>
    </message>
    <message>
        <source>&amp;更改输出文件夹</source>
        <translation>C&amp;hange Output Dir</translation>
    </message>
    <message>
        <source>更改加载/保存批注的位置</source>
        <translation>Change where annotations are loaded from and saved to</translation>
    </message>
    <message>
        <source>自动保存</source>
        <translation>Save Automatically</translation>
    </message>
    <message>
        <source>Save automatically</source>
        <translation>Save automatically</translation>
    </message>
    <message>
        <source>与图像数据一起保存</source>
        <translation>Save With Image Data</translation>
    </message>
    <message>
        <source>Save image data in label file</source>
        <translation>Save image data in label file</translation>
    </message>
    <message>
        <source>&amp;关闭</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>关闭最近的文件</source>
        <translation>Close the current file</translation>
    </message>
    <message>
        <source>保留之前的批注</source>
        <translation>Keep Previous Annotation</translation>
    </message>
    <message>
        <source>Toggle &quot;keep pevious annotation&quot; mode</source>
        <translation>Toggle &quot;keep previous annotation&quot; mode</translation>
    </message>
    <message>
        <source>创建
多边形</source>
        <translation>Create
Polygons</translation>
    </message>
    <message>
        <source>开始绘制多边形</source>
        <translation>Start drawing polygons</translation>
    </message>
    <message>
        <source>绘制矩形</source>
        <translation>Create Rectangle</translation>
    </message>
    <message>
        <source>开始绘制矩形</source>
        <translation>Start drawing rectangles</translation>
    </message>
    <message>
        <source>创建圆</source>
        <translation>Create Circle</translation>
    </message>
    <message>
        <source>开始绘制圆</source>
        <translation>Start drawing circles</translation>
    </message>
    <message>
        <source>创建线条</source>
        <translation>Create Line</translation>
    </message>
    <message>
        <source>开始绘制线条</source>
        <translation>Start drawing lines</translation>
    </message>
    <message>
        <source>创建点</source>
        <translation>Create Point</translation>
    </message>
    <message>
        <source>开始绘制点</source>
        <translation>Start drawing points</translation>
    </message>
    <message>
        <source>创建线段</source>
        <translation>Create Line Strip</translation>
    </message>
    <message>
        <source>开始绘制线段. ctrl+鼠标左键终止.</source>
        <translation>Start drawing line strips. Ctrl+left click ends the strip.</translation>
    </message>
    <message>
        <source>编辑
多边形</source>
        <translation>Edit
Polygons</translation>
    </message>
    <message>
        <source>移动和编辑选定多边形</source>
        <translation>Move and edit the selected polygons</translation>
    </message>
    <message>
        <source>删除
多边形</source>
        <translation>Delete
Polygons</translation>
    </message>
    <message>
        <source>删除选定多边形</source>
        <translation>Delete the selected polygons</translation>
    </message>
    <message>
        <source>生成副本</source>
        <translation>Duplicate Polygons</translation>
    </message>
    <message>
        <source>创建选定多边形的副本</source>
        <translation>Create a duplicate of the selected polygons</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy Polygons</translation>
    </message>
    <message>
        <source>将选定多边形复制到剪贴板</source>
        <translation>Copy the selected polygons to the clipboard</translation>
    </message>
    <message>
        <source>粘贴
多边形</source>
        <translation>Paste
Polygons</translation>
    </message>
    <message>
        <source>粘贴复制的多边形</source>
        <translation>Paste the copied polygons</translation>
    </message>
    <message>
        <source>撤消上一个点</source>
        <translation>Undo Last Point</translation>
    </message>
    <message>
        <source>撤消上次绘制的点</source>
        <translation>Undo the last drawn point</translation>
    </message>
    <message>
        <source>移除选定点</source>
        <translation>Remove Selected Point</translation>
    </message>
    <message>
        <source>从多边形中移除选定点</source>
        <translation>Remove the selected point from the polygon</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>撤消上次添加和编辑形状</source>
        <translation>Undo the last added or edited shape</translation>
    </message>
    <message>
        <source>&amp;隐藏多边形</source>
        <translation>&amp;Hide Polygons</translation>
    </message>
    <message>
        <source>隐藏所有多边形</source>
        <translation>Hide all polygons</translation>
    </message>
    <message>
        <source>&amp;显示多边形</source>
        <translation>&amp;Show Polygons</translation>
    </message>
    <message>
        <source>显示所有多边形</source>
        <translation>Show all polygons</translation>
    </message>
    <message>
        <source>&amp;说明</source>
        <translation>&amp;Tutorial</translation>
    </message>
    <message>
        <source>说明页面</source>
        <translation>Show the tutorial page</translation>
    </message>
    <message>
        <source>放&amp;大</source>
        <translation>Zoom &amp;In</translation>
    </message>
    <message>
        <source>提升缩放级别</source>
        <translation>Increase the zoom level</translation>
    </message>
    <message>
        <source>&amp;缩小</source>
        <translation>&amp;Zoom Out</translation>
    </message>
    <message>
        <source>减小缩放级别</source>
        <translation>Decrease the zoom level</translation>
    </message>
    <message>
        <source>&amp;原始大小</source>
        <translation>&amp;Original Size</translation>
    </message>
    <message>
        <source>缩放回 初始大小</source>
        <translation>Zoom back to the original size</translation>
    </message>
    <message>
        <source>&amp;保持之前的比例</source>
        <translation>&amp;Keep Previous Scale</translation>
    </message>
    <message>
        <source>保持之前的缩放比例</source>
        <translation>Keep the previous zoom scale</translation>
    </message>
    <message>
        <source>&amp;适配窗口</source>
        <translation>&amp;Fit Window</translation>
    </message>
    <message>
        <source>缩放跟随窗口尺寸</source>
        <translation>Zoom follows the window size</translation>
    </message>
    <message>
        <source>适配宽度</source>
        <translation>Fit &amp;Width</translation>
    </message>
    <message>
        <source>缩放跟随窗口宽度</source>
        <translation>Zoom follows the window width</translation>
    </message>
    <message>
        <source>&amp;亮度 对比度</source>
        <translation>&amp;Brightness Contrast</translation>
    </message>
    <message>
        <source>调整亮度和对比度</source>
        <translation>Adjust brightness and contrast</translation>
    </message>
    <message>
        <source>编辑标签</source>
        <translation>Edit Label</translation>
    </message>
    <message>
        <source>修改选定多边形的标签</source>
        <translation>Modify the label of the selected polygon</translation>
    </message>
    <message>
        <source>填充绘制多边形</source>
        <translation>Fill Drawing Polygon</translation>
    </message>
    <message>
        <source>Fill polygon while drawing</source>
        <translation>Fill polygon while drawing</translation>
    </message>
    <message>
        <source>&amp;Copy here</source>
        <translation>&amp;Copy here</translation>
    </message>
    <message>
        <source>&amp;Move here</source>
        <translation>&amp;Move here</translation>
    </message>
    <message>
        <source>Zoom in or out of the image. Also accessible with {} and {} from the canvas.</source>
        <translation>Zoom in or out of the image. Also accessible with {} and {} from the canvas.</translation>
    </message>
    <message>
        <source>&amp;文件</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;编辑</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>&amp;显示</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;帮助</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>打开最近的</source>
        <translation>Open &amp;Recent</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>%1 - Open Directory</source>
        <translation>%1 - Open Directory</translation>
    </message>
    <message>
        <source>Invalid label</source>
        <translation>Invalid label</translation>
    </message>
    <message>
        <source>Invalid label &apos;%1&apos; with validation type &apos;%2&apos;</source>
        <translation>Invalid label &apos;%1&apos; with validation type &apos;%2&apos;</translation>
    </message>
    <message>
        <source>Error opening file</source>
        <translation>Error opening file</translation>
    </message>
    <message>
        <source>No such file: &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>No such file: &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Loading %1...</source>
        <translation>Loading %1...</translation>
    </message>
    <message>
        <source>Loaded %1</source>
        <translation>Loaded %1</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Make sure &lt;i&gt;%2&lt;/i&gt; is a valid label file.</source>
        <translation>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Make sure &lt;i&gt;%2&lt;/i&gt; is a valid label file.</translation>
    </message>
    <message>
        <source>Error reading %1</source>
        <translation>Error reading %1</translation>
    </message>
    <message>
        <source>&lt;p&gt;Make sure &lt;i&gt;%1&lt;/i&gt; is a valid image file.&lt;br/&gt;Supported image formats: %2&lt;/p&gt;</source>
        <translation>&lt;p&gt;Make sure &lt;i&gt;%1&lt;/i&gt; is a valid image file.&lt;br/&gt;Supported image formats: %2&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Image &amp; Label files (%1)</source>
        <translation>Image &amp; Label files (%1)</translation>
    </message>
    <message>
        <source>%1 - Choose Image or Label file</source>
        <translation>%1 - Choose Image or Label file</translation>
    </message>
    <message>
        <source>Error saving label data</source>
        <translation>Error saving label data</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Label files (*%1)</source>
        <translation>Label files (*%1)</translation>
    </message>
    <message>
        <source>Choose File</source>
        <translation>Choose File</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>You are about to permanently delete this label file, proceed anyway?</source>
        <translation>You are about to permanently delete this label file, proceed anyway?</translation>
    </message>
    <message>
        <source>Error deleting label file</source>
        <translation>Error deleting label file</translation>
    </message>
    <message>
        <source>Save annotations to &quot;%1&quot; before closing?</source>
        <translation>Save annotations to &quot;%1&quot; before closing?</translation>
    </message>
    <message>
        <source>Save annotations?</source>
        <translation>Save annotations?</translation>
    </message>
    <message>
        <source>%1 - Save/Load Annotations in Directory</source>
        <translation>%1 - Save/Load Annotations in Directory</translation>
    </message>
    <message>
        <source>%1 . Annotations will be saved/loaded in %2</source>
        <translation>%1. Annotations will be saved/loaded in %2</translation>
    </message>
    <message>
        <source>Change Annotations Dir</source>
        <translation>Change Annotations Dir</translation>
    </message>
    <message>
        <source>Tutorial</source>
        <translation>Tutorial</translation>
    </message>
    <message>
        <source>No web browser is set up to show the tutorial. It is the file:
%1</source>
        <translation>No web browser is set up to show the tutorial. It is the file:
%1</translation>
    </message>
    <message>
        <source>Not saved: %1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>Saved %1</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>重做上次撤销的形状编辑</source>
        <translation>Redo the last undone shape edit</translation>
    </message>
    <message>
        <source>Error recording the edit</source>
        <translation>Error recording the edit</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Unsaved changes cannot be recovered after a crash; save often.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Unsaved changes cannot be recovered after a crash; save often.</translation>
    </message>
    <message>
        <source>Recover unsaved changes from %1?</source>
        <translation>Recover unsaved changes from %1?</translation>
    </message>
    <message>
        <source>The label file %1 has changed since (edited elsewhere).</source>
        <translation>The label file %1 has changed since (edited elsewhere).</translation>
    </message>
    <message>
        <source>The unsaved changes from %1 cannot be recovered: the label file %2 has changed since they were made (edited elsewhere).</source>
        <translation>The unsaved changes from %1 cannot be recovered: the label file %2 has changed since they were made (edited elsewhere).</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>Unsaved changes</translation>
    </message>
    <message>
        <source>Recover</source>
        <translation>Recover</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>Recovered unsaved changes from %1</source>
        <translation>Recovered unsaved changes from %1</translation>
    </message>
    <message>
        <source>导出数据集…</source>
        <translation>Export dataset…</translation>
    </message>
    <message>
        <source>将当前文件夹的标签导出为 COCO、VOC 或 YOLO 数据集</source>
        <translation>Export the labels of the current folder as a COCO, VOC or YOLO dataset</translation>
    </message>
    <message>
        <source>重命名标签</source>
        <translation>Rename label</translation>
    </message>
    <message>
        <source>在当前图片或打开的文件夹的所有标签文件中重命名标签</source>
        <translation>Rename a label in the current image or in every label file of the opened folder</translation>
    </message>
    <message>
        <source>导出数据集</source>
        <translation>Export dataset</translation>
    </message>
    <message>
        <source>当前文件夹中没有标签文件。</source>
        <translation>The current folder has no label files.</translation>
    </message>
    <message>
        <source>导出已取消。</source>
        <translation>Export cancelled.</translation>
    </message>
    <message>
        <source>数据集已导出到 %1。</source>
        <translation>Dataset exported to %1.</translation>
    </message>
    <message>
        <source>当前图片中没有标签为“%1”的形状</source>
        <translation>No shape in the current image has the label “%1”</translation>
    </message>
    <message>
        <source>正在重命名标签“%1”…</source>
        <translation>Renaming label “%1”…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>已取消，其余文件未修改。</source>
        <translation>Cancelled; the remaining files were not changed.</translation>
    </message>
    <message>
        <source>打开的文件夹中没有标签文件使用标签“%1”。</source>
        <translation>No label file of the opened folder uses the label “%1”.</translation>
    </message>
    <message>
        <source>撤销这次修改：markora-dataset labels undo %1</source>
        <translation>To take this change back: markora-dataset labels undo %1</translation>
    </message>
    <message>
        <source>框选轮廓</source>
        <translation>Box Outline</translation>
    </message>
    <message>
        <source>拖出一个框, 自动勾勒框中的物体. Enter或单击接受, Esc取消, Shift+拖动标出物体 (加Ctrl标出背景)</source>
        <translation>Drag a box and the object inside is outlined. Enter or a click accepts, Esc cancels, Shift+drag marks the object (with Ctrl, the background)</translation>
    </message>
    <message>
        <source>智能剪刀</source>
        <translation>Scissors</translation>
    </message>
    <message>
        <source>沿物体边缘单击放置锚点, 路径跟随图像边缘. 单击第一个锚点闭合, Backspace删除上一个锚点</source>
        <translation>Click anchors along the object&apos;s edge; the path follows the image edges. Click the first anchor to close, Backspace removes the last anchor</translation>
    </message>
    <message>
        <source>魔棒</source>
        <translation>Magic Wand</translation>
    </message>
    <message>
        <source>单击区域生成多边形. Alt+滚轮调整颜色容差</source>
        <translation>Click a region to outline it. Alt+wheel changes the colour tolerance</translation>
    </message>
    <message>
        <source>Loading cancelled</source>
        <translation>Loading cancelled</translation>
    </message>
    <message>
        <source>Saved %1 without image data: the image is too big to store in a label file</source>
        <translation>Saved %1 without image data: the image is too big to store in a label file</translation>
    </message>
    <message>
        <source>Saved %1 without image data: a PNG cannot hold this image&apos;s pixels (floats or more than 4 channels)</source>
        <translation>Saved %1 without image data: a PNG cannot hold this image&apos;s pixels (floats or more than 4 channels)</translation>
    </message>
    <message>
        <source>跟踪器丢失了目标</source>
        <translation>the tracker lost the object</translation>
    </message>
    <message>
        <source>不到四分之一的特征点运动一致</source>
        <translation>fewer than a quarter of the features agree</translation>
    </message>
    <message>
        <source>目标离开了画面</source>
        <translation>the object left the frame</translation>
    </message>
    <message>
        <source>形状内没有可跟踪的特征</source>
        <translation>nothing inside the shape to follow</translation>
    </message>
    <message>
        <source>正在插值…</source>
        <translation>Interpolating…</translation>
    </message>
    <message>
        <source>插值已取消，已写入的帧保留</source>
        <translation>Interpolation cancelled; the frames written stay</translation>
    </message>
    <message>
        <source>已插值 %1 个形状；%2 处关键帧的类型或顶点数不一致，未插值</source>
        <translation>Interpolated %1 shapes; %2 gaps left empty: their keyframes differ in type or vertex count</translation>
    </message>
    <message>
        <source>已插值 %1 个形状，%2 帧</source>
        <translation>Interpolated %1 shapes in %2 frames</translation>
    </message>
    <message>
        <source>先选择要跟踪的形状</source>
        <translation>Select the shapes to track first</translation>
    </message>
    <message>
        <source>正在跟踪…</source>
        <translation>Tracking…</translation>
    </message>
    <message>
        <source>%1 %2: 第 %3 帧是关键帧</source>
        <translation>%1 %2: frame %3 is a keyframe</translation>
    </message>
    <message>
        <source>%1 %2: 在第 %3 帧停止，%4</source>
        <translation>%1 %2: stopped at frame %3, %4</translation>
    </message>
    <message>
        <source>正在保存跟踪结果…</source>
        <translation>Saving the tracked frames…</translation>
    </message>
    <message>
        <source>跟踪已取消于第 %1 帧</source>
        <translation>Tracking cancelled at frame %1</translation>
    </message>
    <message>
        <source>已跟踪到第 %1 帧</source>
        <translation>Tracked to frame %1</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>打开视频…</source>
        <translation>Open &amp;Video…</translation>
    </message>
    <message>
        <source>打开视频文件，逐帧标注</source>
        <translation>Open a video file to label it frame by frame</translation>
    </message>
    <message>
        <source>插值轨迹</source>
        <translation>Interpolate Track</translation>
    </message>
    <message>
        <source>在轨迹的关键帧之间线性插值</source>
        <translation>Fill the frames between a track&apos;s keyframes by linear interpolation</translation>
    </message>
    <message>
        <source>跟踪至后续帧</source>
        <translation>Track Forward</translation>
    </message>
    <message>
        <source>从当前帧起逐帧向后续帧跟踪所选形状，Esc 停止</source>
        <translation>Track the selected shapes frame by frame towards the end; Escape stops</translation>
    </message>
    <message>
        <source>跟踪至之前帧</source>
        <translation>Track Backward</translation>
    </message>
    <message>
        <source>从当前帧起逐帧向之前的帧跟踪所选形状，Esc 停止</source>
        <translation>Track the selected shapes frame by frame towards the start; Escape stops</translation>
    </message>
    <message>
        <source>打开视频</source>
        <translation>Open Video</translation>
    </message>
    <message>
        <source>视频 (%1)</source>
        <translation>Videos (%1)</translation>
    </message>
    <message>
        <source>&lt;p&gt;Make sure &lt;i&gt;%1&lt;/i&gt; is a video file that can be decoded.&lt;/p&gt;&lt;p&gt;%2&lt;/p&gt;</source>
        <translation>&lt;p&gt;Make sure &lt;i&gt;%1&lt;/i&gt; is a video file that can be decoded.&lt;/p&gt;&lt;p&gt;%2&lt;/p&gt;</translation>
    </message>
    <message>
        <source>%1 — 第 %2 帧</source>
        <translation>%1 — frame %2</translation>
    </message>
    <message>
        <source>&amp;视频</source>
        <translation>&amp;Video</translation>
    </message>
    <message numerus="yes">
        <source>正在扫描 %1：已找到 %n 张图片</source>
        <translation>
            <numerusform>Scanning %1: %n image found</numerusform>
            <numerusform>Scanning %1: %n images found</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已将 %n 个形状的标签“%1”改为“%2”</source>
        <translation>
            <numerusform>Renamed label “%1” to “%2” on %n shape</numerusform>
            <numerusform>Renamed label “%1” to “%2” on %n shapes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，修改了 %1 个标签文件（共 %n 个）。</source>
        <translation>
            <numerusform>, changing %1 of %n label file.</numerusform>
            <numerusform>, changing %1 of %n label files.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个标签文件未能修改，原因见详细信息。</source>
        <translation>
            <numerusform>%n label file could not be changed; see the details for why.</numerusform>
            <numerusform>%n label files could not be changed; see the details for why.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件不是可读的标签文件，已跳过。</source>
        <translation>
            <numerusform>%n file is not a readable label file and was skipped.</numerusform>
            <numerusform>%n files are not readable label files and were skipped.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>You are about to permanently delete %n polygons, proceed anyway?</source>
        <translation>
            <numerusform>You are about to permanently delete %n polygon, proceed anyway?</numerusform>
            <numerusform>You are about to permanently delete %n polygons, proceed anyway?</numerusform>
        </translation>
    </message>
    <message>
        <source>创建关键点</source>
        <translation>Create Keypoints</translation>
    </message>
    <message>
        <source>按模板的顺序单击放置关键点. Shift+单击标为隐藏, N跳过, Backspace撤回, Enter结束</source>
        <translation>Click the template&apos;s keypoints in order. Shift+click marks one hidden, N skips, Backspace takes back, Enter ends</translation>
    </message>
    <message>
        <source>没有关键点模板：请在配置的 skeletons 下添加一个</source>
        <translation>No keypoint templates: add one under skeletons in the configuration</translation>
    </message>
    <message>
        <source>关键点模板:</source>
        <translation>Keypoint template:</translation>
    </message>
    <message>
        <source>关键点形状有 %1 个点，标签“%2”没有这样的模板</source>
        <translation>The keypoints shape has %1 points; the label “%2” has no template of that many</translation>
    </message>
    <message>
        <source>键盘快捷键</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
    <message>
        <source>列出每个命令及其快捷键</source>
        <translation>List every command with its keys</translation>
    </message>
    <message>
        <source>关于 Markora</source>
        <translation>About Markora</translation>
    </message>
    <message>
        <source>版本和所用的库</source>
        <translation>The version and the libraries it is built on</translation>
    </message>
    <message>
        <source>键盘快捷键…</source>
        <translation>Keyboard Shortcuts…</translation>
    </message>
    <message>
        <source>更改命令的快捷键</source>
        <translation>Change the keys of the commands</translation>
    </message>
    <message>
        <source>首选项</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>无法保存快捷键</source>
        <translation>Cannot save the shortcuts</translation>
    </message>
    <message>
        <source>%1 未更改：%2</source>
        <translation>%1 was left unchanged: %2</translation>
    </message>
    <message>
        <source>快捷键已保存到 %1</source>
        <translation>Shortcuts saved to %1</translation>
    </message>
    <message>
        <source>图像标注工具</source>
        <translation>Image annotation tool</translation>
    </message>
    <message>
        <source>基于以下库构建：</source>
        <translation>Built on these libraries:</translation>
    </message>
    <message>
        <source>拆分</source>
        <translation>Split</translation>
    </message>
    <message>
        <source>沿画出的线切开选定的多边形、矩形或圆</source>
        <translation>Cut the selected polygon, rectangle or circle along a line you draw</translation>
    </message>
    <message>
        <source>请选择一个多边形、矩形或圆。</source>
        <translation>Select one polygon, rectangle or circle.</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>Channels…</source>
        <translation>Channels…</translation>
    </message>
    <message>
        <source>Show each channel in a colour, with its window and gamma</source>
        <translation>Show each channel in a colour, with its window and gamma</translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation>&amp;Image</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>Next Page</source>
        <translation>Next Page</translation>
    </message>
    <message>
        <source>Previous Page</source>
        <translation>Previous Page</translation>
    </message>
    <message>
        <source>Show the next page (z or t) of a multi-page image</source>
        <translation>Show the next page (z or t) of a multi-page image</translation>
    </message>
    <message>
        <source>Show the previous page (z or t) of a multi-page image</source>
        <translation>Show the previous page (z or t) of a multi-page image</translation>
    </message>
</context>
<context>
    <name>markora::PageBar</name>
    <message>
        <source>Page</source>
        <translation>Page</translation>
    </message>
</context>
<context>
    <name>markora::RenameLabelDialog</name>
    <message>
        <source>重命名标签</source>
        <translation>Rename label</translation>
    </message>
    <message>
        <source>在打开的文件夹的所有标签文件中重命名</source>
        <translation>Rename in every label file of the opened folder</translation>
    </message>
    <message>
        <source>没有打开文件夹</source>
        <translation>No folder is open</translation>
    </message>
    <message>
        <source>原标签</source>
        <translation>Label</translation>
    </message>
    <message>
        <source>新标签</source>
        <translation>New label</translation>
    </message>
</context>
<context>
    <name>markora::ShortcutEditorDialog</name>
    <message>
        <source>键盘快捷键</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
    <message>
        <source>快捷键：</source>
        <translation>Shortcut:</translation>
    </message>
    <message>
        <source>备用快捷键：</source>
        <translation>Alternative:</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Restore Default</translation>
    </message>
    <message>
        <source>%1 同时是“%2”和“%3”的快捷键</source>
        <translation>%1 is the shortcut of both “%2” and “%3”</translation>
    </message>
    <message>
        <source>%1 和 %2 冲突：“%3”和“%4”</source>
        <translation>%1 and %2 collide: “%3” and “%4”</translation>
    </message>
</context>
<context>
    <name>markora::ShortcutTable</name>
    <message>
        <source>命令</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>快捷键</source>
        <translation>Keys</translation>
    </message>
    <message>
        <source>此快捷键不可更改</source>
        <translation>This shortcut cannot be changed</translation>
    </message>
</context>
<context>
    <name>markora::ShortcutsDialog</name>
    <message>
        <source>搜索命令或按键</source>
        <translation>Search commands or keys</translation>
    </message>
    <message>
        <source>键盘快捷键</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
</context>
<context>
    <name>markora::StatusLine</name>
    <message>
        <source>编辑模式 — 单击形状选中（Ctrl+单击多选），拖动移动，Delete 删除，Ctrl+D 生成副本</source>
        <translation>Editing — click a shape to select it (Ctrl+click for several), drag to move, Delete deletes, Ctrl+D duplicates</translation>
    </message>
    <message>
        <source>正在绘制多边形 — 单击添加点，单击第一个点闭合，Backspace 撤回一个点，Esc 取消</source>
        <translation>Drawing polygons — click to add points, click the first point to close, Backspace takes one back, Esc cancels</translation>
    </message>
    <message>
        <source>正在绘制矩形 — 单击两个对角，Esc 取消</source>
        <translation>Drawing rectangles — click two opposite corners, Esc cancels</translation>
    </message>
    <message>
        <source>正在绘制圆 — 单击圆心，再单击圆上一点，Esc 取消</source>
        <translation>Drawing circles — click the centre, then a point on the circle, Esc cancels</translation>
    </message>
    <message>
        <source>正在绘制线条 — 单击两个端点，Esc 取消</source>
        <translation>Drawing lines — click both ends, Esc cancels</translation>
    </message>
    <message>
        <source>正在绘制点 — 单击放置一个点</source>
        <translation>Drawing points — click to place a point</translation>
    </message>
    <message>
        <source>正在绘制线段 — 单击添加点，Ctrl+单击结束，Backspace 撤回一个点，Esc 取消</source>
        <translation>Drawing line strips — click to add points, Ctrl+click ends the strip, Backspace takes one back, Esc cancels</translation>
    </message>
    <message>
        <source>框选轮廓 — 拖出框住物体的框，Enter 或单击接受，Esc 放弃，Shift+拖动标出物体，Ctrl+Shift+拖动标出背景</source>
        <translation>Box Outline — drag a box round the object, Enter or a click accepts, Esc drops it, Shift+drag marks object, Ctrl+Shift+drag background</translation>
    </message>
    <message>
        <source>智能剪刀 — 沿边缘单击放置锚点，单击第一个锚点闭合，Backspace 撤回上一个锚点，Esc 取消</source>
        <translation>Scissors — click anchors along the edge, click the first anchor to close, Backspace takes the last anchor back, Esc cancels</translation>
    </message>
    <message>
        <source>魔棒 — 单击区域生成多边形，Alt+滚轮调整颜色容差（当前 %1）</source>
        <translation>Magic Wand — click a region, Alt+wheel changes the colour tolerance (now %1)</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>图片 %1 / %2</source>
        <translation>image %1 / %2</translation>
    </message>
    <message>
        <source>正在放置关键点 — 按模板的顺序单击，Shift+单击标为隐藏，N 跳过，Backspace 撤回一个，Enter 结束，Esc 取消</source>
        <translation>Placing keypoints — click them in the template&apos;s order, Shift+click marks one hidden, N skips, Backspace takes one back, Enter ends, Esc cancels</translation>
    </message>
    <message>
        <source>画笔 — 拖动在选定的掩膜上绘画（未选定时新建掩膜），Shift+拖动擦除，[ 和 ] 调整半径，Esc 取消选择</source>
        <translation>Brush — drag to paint on the selected mask (a new mask when none is selected), Shift+drag erases, [ and ] change the radius, Esc deselects</translation>
    </message>
    <message>
        <source>橡皮擦 — 拖动擦除选定掩膜的像素，[ 和 ] 调整半径，Esc 取消选择</source>
        <translation>Eraser — drag to erase pixels of the selected mask, [ and ] change the radius, Esc deselects</translation>
    </message>
    <message>
        <source>拆分 — 单击放置切线的点（或拖出一条直线），双击或 Enter 切开选定的形状，Backspace 撤回一个点，Esc 取消</source>
        <translation>Split — click the points of the cut (or drag a straight line), double-click or Enter cuts the selected shape, Backspace takes a point back, Esc cancels</translation>
    </message>
</context>
<context>
    <name>markora::VideoBar</name>
    <message>
        <source>暂停 (Space)</source>
        <translation>Pause (Space)</translation>
    </message>
    <message>
        <source>播放 (Space)</source>
        <translation>Play (Space)</translation>
    </message>
    <message>
        <source>末尾</source>
        <translation>end</translation>
    </message>
    <message>
        <source>跟踪停止的帧（末尾：视频的开头或结尾）</source>
        <translation>The frame where tracking stops (end: the start or the end of the video)</translation>
    </message>
    <message>
        <source>跟踪停止于</source>
        <translation>Track up to</translation>
    </message>
</context>
<context>
    <name>markora::ZoomWidget</name>
    <message>
        <source>Zoom Level</source>
        <translation>Zoom Level</translation>
    </message>
</context>
</TS>
