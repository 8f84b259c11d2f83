<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>正在导出数据集…</source>
        <translation>正在导出数据集…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>导出数据集</source>
        <translation>导出数据集</translation>
    </message>
</context>
<context>
    <name>markora::BrightnessContrastDialog</name>
    <message>
        <source>Brightness/Contrast</source>
        <translation>亮度/对比度</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>对比度</translation>
    </message>
</context>
<context>
    <name>markora::Canvas</name>
    <message>
        <source>Click &amp; drag to move point</source>
        <translation>单击并拖动以移动点</translation>
    </message>
    <message>
        <source>Click to create point</source>
        <translation>单击以创建点</translation>
    </message>
    <message>
        <source>Click &amp; drag to move shape &apos;%s&apos;</source>
        <translation>单击并拖动以移动形状“%s”</translation>
    </message>
    <message>
        <source>魔棒容差：%1</source>
        <translation>魔棒容差：%1</translation>
    </message>
    <message>
        <source>未找到轮廓</source>
        <translation>未找到轮廓</translation>
    </message>
    <message>
        <source>%1 — 第 %2 个，共 %3 个；N 跳过，Shift+单击标为隐藏</source>
        <translation>%1 — 第 %2 个，共 %3 个；N 跳过，Shift+单击标为隐藏</translation>
    </message>
    <message>
        <source>未放置：%1 — 指针移到位置后按它的数字放置</source>
        <translation>未放置：%1 — 指针移到位置后按它的数字放置</translation>
    </message>
    <message>
        <source>，</source>
        <comment>between the entries of a list</comment>
        <translation>，</translation>
    </message>
    <message>
        <source>Brush radius: %1 px</source>
        <translation>画笔半径：%1 像素</translation>
    </message>
</context>
<context>
    <name>markora::ChannelsPanel</name>
    <message>
        <source>Red</source>
        <translation>红</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>绿</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>蓝</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>青</translation>
    </message>
    <message>
        <source>Magenta</source>
        <translation>品红</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>黄</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>灰</translation>
    </message>
    <message>
        <source>Other…</source>
        <translation>其他…</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Window from the 0.1 and 99.9 percentiles of the channel</source>
        <translation>按通道的 0.1 和 99.9 百分位数设定窗口</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>颜色</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>最小值</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>最大值</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>伽马</translation>
    </message>
    <message>
        <source>Channel %1</source>
        <translation>通道 %1</translation>
    </message>
    <message>
        <source>Channel colour</source>
        <translation>通道颜色</translation>
    </message>
</context>
<context>
    <name>markora::ExportDatasetDialog</name>
    <message>
        <source>线条和点导出为多边形，宽度</source>
        <translation>线条和点导出为多边形，宽度</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>浏览…</translation>
    </message>
    <message>
        <source>导出数据集</source>
        <translation>导出数据集</translation>
    </message>
    <message>
        <source>检测（矩形框）</source>
        <translation>检测（矩形框）</translation>
    </message>
    <message>
        <source>分割（多边形）</source>
        <translation>分割（多边形）</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> 像素</translation>
    </message>
    <message>
        <source>格式</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>YOLO 任务</source>
        <translation>YOLO 任务</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>输出文件夹</translation>
    </message>
    <message>
        <source>请选择输出文件夹</source>
        <translation>请选择输出文件夹</translation>
    </message>
    <message numerus="yes">
        <source>导出当前文件夹的 %n 个标签文件</source>
        <translation>
            <numerusform>导出当前文件夹的 %n 个标签文件</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>markora::FileListModel</name>
    <message>
        <source>page %1 / %2</source>
        <translation>第 %1 / %2 页</translation>
    </message>
</context>
<context>
    <name>markora::LabelDialog</name>
    <message>
        <source>Enter object label</source>
        <translation>输入物体标签</translation>
    </message>
    <message>
        <source>Group ID</source>
        <translation>组 ID</translation>
    </message>
</context>
<context>
    <name>markora::MainWindow</name>
    <message>
        <source>%1 started.</source>
        <translation>%1 已启动。</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>标记</translation>
    </message>
    <message>
        <source>多边形标签</source>
        <translation>多边形标签</translation>
    </message>
    <message>
        <source>Select label to start annotating for it. Press &apos;Esc&apos; to deselect.</source>
        <translation>选择一个标签，开始用它标注。按 Esc 取消选择。</translation>
    </message>
    <message>
        <source>标签列表</source>
        <translation>标签列表</translation>
    </message>
    <message>
        <source>查找文件名</source>
        <translation>查找文件名</translation>
    </message>
    <message>
        <source>文件列表</source>
        <translation>文件列表</translation>
    </message>
    <message>
        <source>Command failed: %1</source>
        <translation>命令失败：%1</translation>
    </message>
    <message>
        <source>Command failed</source>
        <translation>命令失败</translation>
    </message>
    <message>
        <source>&amp;退出</source>
        <translation>&amp;退出</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>&amp;打开</source>
        <translation>&amp;打开</translation>
    </message>
    <message>
        <source>打开图片或标签</source>
        <translation>打开图片或标签</translation>
    </message>
    <message>
        <source>&amp;打开
文件夹</source>
        <translation>&amp;打开
文件夹</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>&amp;下一张</source>
        <translation>&amp;下一张</translation>
    </message>
    <message>
        <source>按住Ctl+Shift可复制标签</source>
        <translation>按住Ctl+Shift可复制标签</translation>
    </message>
    <message>
        <source>&amp;上一张</source>
        <translation>&amp;上一张</translation>
    </message>
    <message>
        <source>按住Ctl+Shift可复制标签)</source>
        <translation>按住Ctl+Shift可复制标签)</translation>
    </message>
    <message>
        <source>&amp;保存</source>
        <translation>&amp;保存</translation>
    </message>
    <message>
        <source>保存标签到文件</source>
        <translation>保存标签到文件</translation>
    </message>
    <message>
        <source>&amp;保存为</source>
        <translation>&amp;保存为</translation>
    </message>
    <message>
        <source>保存标签到不同文件</source>
        <translation>保存标签到不同文件</translation>
    </message>
    <message>
        <source>&amp;删除文件</source>
        <translation>&amp;删除文件</translation>
    </message>
    <message>
        <source>删除当前标签文件</source>
        <translation>删除当前标签文件</translation>
    </message>
    <message>
        <source>&amp;更改输出文件夹</source>
        <translation>&amp;更改输出文件夹</translation>
    </message>
    <message>
        <source>更改加载/保存批注的位置</source>
        <translation>更改加载/保存批注的位置</translation>
    </message>
    <message>
        <source>自动保存</source>
        <translation>自动保存</translation>
    </message>
    <message>
        <source>Save automatically</source>
        <translation>自动保存</translation>
    </message>
    <message>
        <source>与图像数据一起保存</source>
        <translation>与图像数据一起保存</translation>
    </message>
    <message>
        <source>Save image data in label file</source>
        <translation>在标签文件中保存图像数据</translation>
    </message>
    <message>
        <source>&amp;关闭</source>
        <translation>&amp;关闭</translation>
    </message>
    <message>
        <source>关闭最近的文件</source>
        <translation>关闭最近的文件</translation>
    </message>
    <message>
        <source>保留之前的批注</source>
        <translation>保留之前的批注</translation>
    </message>
    <message>
        <source>Toggle &quot;keep pevious annotation&quot; mode</source>
        <translation>开关“保留之前的批注”模式</translation>
    </message>
    <message>
        <source>创建
多边形</source>
        <translation>创建
多边形</translation>
    </message>
    <message>
        <source>开始绘制多边形</source>
        <translation>开始绘制多边形</translation>
    </message>
    <message>
        <source>绘制矩形</source>
        <translation>绘制矩形</translation>
    </message>
    <message>
        <source>开始绘制矩形</source>
        <translation>开始绘制矩形</translation>
    </message>
    <message>
        <source>创建圆</source>
        <translation>创建圆</translation>
    </message>
    <message>
        <source>开始绘制圆</source>
        <translation>开始绘制圆</translation>
    </message>
    <message>
        <source>创建线条</source>
        <translation>创建线条</translation>
    </message>
    <message>
        <source>开始绘制线条</source>
        <translation>开始绘制线条</translation>
    </message>
    <message>
        <source>创建点</source>
        <translation>创建点</translation>
    </message>
    <message>
        <source>开始绘制点</source>
        <translation>开始绘制点</translation>
    </message>
    <message>
        <source>创建线段</source>
        <translation>创建线段</translation>
    </message>
    <message>
        <source>开始绘制线段. ctrl+鼠标左键终止.</source>
        <translation>开始绘制线段. ctrl+鼠标左键终止.</translation>
    </message>
    <message>
        <source>编辑
多边形</source>
        <translation>编辑
多边形</translation>
    </message>
    <message>
        <source>移动和编辑选定多边形</source>
        <translation>移动和编辑选定多边形</translation>
    </message>
    <message>
        <source>删除
多边形</source>
        <translation>删除
多边形</translation>
    </message>
    <message>
        <source>删除选定多边形</source>
        <translation>删除选定多边形</translation>
    </message>
    <message>
        <source>生成副本</source>
        <translation>生成副本</translation>
    </message>
    <message>
        <source>创建选定多边形的副本</source>
        <translation>创建选定多边形的副本</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>将选定多边形复制到剪贴板</source>
        <translation>将选定多边形复制到剪贴板</translation>
    </message>
    <message>
        <source>粘贴
多边形</source>
        <translation>粘贴
多边形</translation>
    </message>
    <message>
        <source>粘贴复制的多边形</source>
        <translation>粘贴复制的多边形</translation>
    </message>
    <message>
        <source>撤消上一个点</source>
        <translation>撤消上一个点</translation>
    </message>
    <message>
        <source>撤消上次绘制的点</source>
        <translation>撤消上次绘制的点</translation>
    </message>
    <message>
        <source>移除选定点</source>
        <translation>移除选定点</translation>
    </message>
    <message>
        <source>从多边形中移除选定点</source>
        <translation>从多边形中移除选定点</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>撤消上次添加和编辑形状</source>
        <translation>撤消上次添加和编辑形状</translation>
    </message>
    <message>
        <source>&amp;隐藏多边形</source>
        <translation>&amp;隐藏多边形</translation>
    </message>
    <message>
        <source>隐藏所有多边形</source>
        <translation>隐藏所有多边形</translation>
    </message>
    <message>
        <source>&amp;显示多边形</source>
        <translation>&amp;显示多边形</translation>
    </message>
    <message>
        <source>显示所有多边形</source>
        <translation>显示所有多边形</translation>
    </message>
    <message>
        <source>&amp;说明</source>
        <translation>&amp;说明</translation>
    </message>
    <message>
        <source>说明页面</source>
        <translation>说明页面</translation>
    </message>
    <message>
        <source>放&amp;大</source>
        <translation>放&amp;大</translation>
    </message>
    <message>
        <source>提升缩放级别</source>
        <translation>提升缩放级别</translation>
    </message>
    <message>
        <source>&amp;缩小</source>
        <translation>&amp;缩小</translation>
    </message>
    <message>
        <source>减小缩放级别</source>
        <translation>减小缩放级别</translation>
    </message>
    <message>
        <source>&amp;原始大小</source>
        <translation>&amp;原始大小</translation>
    </message>
    <message>
        <source>缩放回 初始大小</source>
        <translation>缩放回 初始大小</translation>
    </message>
    <message>
        <source>&amp;保持之前的比例</source>
        <translation>&amp;保持之前的比例</translation>
    </message>
    <message>
        <source>保持之前的缩放比例</source>
        <translation>保持之前的缩放比例</translation>
    </message>
    <message>
        <source>&amp;适配窗口</source>
        <translation>&amp;适配窗口</translation>
    </message>
    <message>
        <source>缩放跟随窗口尺寸</source>
        <translation>缩放跟随窗口尺寸</translation>
    </message>
    <message>
        <source>适配宽度</source>
        <translation>适配宽度</translation>
    </message>
    <message>
        <source>缩放跟随窗口宽度</source>
        <translation>缩放跟随窗口宽度</translation>
    </message>
    <message>
        <source>&amp;亮度 对比度</source>
        <translation>&amp;亮度 对比度</translation>
    </message>
    <message>
        <source>调整亮度和对比度</source>
        <translation>调整亮度和对比度</translation>
    </message>
    <message>
        <source>编辑标签</source>
        <translation>编辑标签</translation>
    </message>
    <message>
        <source>修改选定多边形的标签</source>
        <translation>修改选定多边形的标签</translation>
    </message>
    <message>
        <source>填充绘制多边形</source>
        <translation>填充绘制多边形</translation>
    </message>
    <message>
        <source>Fill polygon while drawing</source>
        <translation>绘制时填充多边形</translation>
    </message>
    <message>
        <source>&amp;Copy here</source>
        <translation>复制到这里(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Move here</source>
        <translation>移动到这里(&amp;M)</translation>
    </message>
    <message>
        <source>Zoom in or out of the image. Also accessible with {} and {} from the canvas.</source>
        <translation>放大或缩小图像。在画布上也可以用 {} 和 {}。</translation>
    </message>
    <message>
        <source>&amp;文件</source>
        <translation>&amp;文件</translation>
    </message>
    <message>
        <source>&amp;编辑</source>
        <translation>&amp;编辑</translation>
    </message>
    <message>
        <source>&amp;显示</source>
        <translation>&amp;显示</translation>
    </message>
    <message>
        <source>&amp;帮助</source>
        <translation>&amp;帮助</translation>
    </message>
    <message>
        <source>打开最近的</source>
        <translation>打开最近的</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>%1 - Open Directory</source>
        <translation>%1 - 打开文件夹</translation>
    </message>
    <message>
        <source>Invalid label</source>
        <translation>无效的标签</translation>
    </message>
    <message>
        <source>Invalid label &apos;%1&apos; with validation type &apos;%2&apos;</source>
        <translation>标签“%1”不符合验证方式“%2”</translation>
    </message>
    <message>
        <source>Error opening file</source>
        <translation>打开文件出错</translation>
    </message>
    <message>
        <source>No such file: &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>没有这个文件：&lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Loading %1...</source>
        <translation>正在加载 %1…</translation>
    </message>
    <message>
        <source>Loaded %1</source>
        <translation>已加载 %1</translation>
    </message>
    <message>
        <source>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;Make sure &lt;i&gt;%2&lt;/i&gt; is a valid label file.</source>
        <translation>&lt;p&gt;&lt;b&gt;%1&lt;/b&gt;&lt;/p&gt;&lt;p&gt;请确认 &lt;i&gt;%2&lt;/i&gt; 是有效的标签文件。</translation>
    </message>
    <message>
        <source>Error reading %1</source>
        <translation>读取 %1 出错</translation>
    </message>
    <message>
        <source>&lt;p&gt;Make sure &lt;i&gt;%1&lt;/i&gt; is a valid image file.&lt;br/&gt;Supported image formats: %2&lt;/p&gt;</source>
        <translation>&lt;p&gt;请确认 &lt;i&gt;%1&lt;/i&gt; 是有效的图像文件。&lt;br/&gt;支持的图像格式：%2&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Image &amp; Label files (%1)</source>
        <translation>图像和标签文件 (%1)</translation>
    </message>
    <message>
        <source>%1 - Choose Image or Label file</source>
        <translation>%1 - 选择图像或标签文件</translation>
    </message>
    <message>
        <source>Error saving label data</source>
        <translation>保存标签数据出错</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Label files (*%1)</source>
        <translation>标签文件 (*%1)</translation>
    </message>
    <message>
        <source>Choose File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Attention</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>You are about to permanently delete this label file, proceed anyway?</source>
        <translation>即将永久删除这个标签文件，仍要继续吗？</translation>
    </message>
    <message>
        <source>Error deleting label file</source>
        <translation>删除标签文件出错</translation>
    </message>
    <message>
        <source>Save annotations to &quot;%1&quot; before closing?</source>
        <translation>关闭前将批注保存到“%1”吗？</translation>
    </message>
    <message>
        <source>Save annotations?</source>
        <translation>保存批注吗？</translation>
    </message>
    <message>
        <source>%1 - Save/Load Annotations in Directory</source>
        <translation>%1 - 在文件夹中保存/加载批注</translation>
    </message>
    <message>
        <source>%1 . Annotations will be saved/loaded in %2</source>
        <translation>%1。批注将在 %2 中保存/加载</translation>
    </message>
    <message>
        <source>Change Annotations Dir</source>
        <translation>更改批注文件夹</translation>
    </message>
    <message>
        <source>Tutorial</source>
        <translation>说明</translation>
    </message>
    <message>
        <source>No web browser is set up to show the tutorial. It is the file:
%1</source>
        <translation>没有可以显示说明的网页浏览器。说明在这个文件中：
%1</translation>
    </message>
    <message>
        <source>Not saved: %1</source>
        <translation>未保存：%1</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>已保存 %1</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>重做</translation>
    </message>
    <message>
        <source>重做上次撤销的形状编辑</source>
        <translation>重做上次撤销的形状编辑</translation>
    </message>
    <message>
        <source>Error recording the edit</source>
        <translation>记录编辑出错</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Unsaved changes cannot be recovered after a crash; save often.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;程序崩溃后无法恢复未保存的修改，请经常保存。</translation>
    </message>
    <message>
        <source>Recover unsaved changes from %1?</source>
        <translation>恢复 %1 的未保存修改吗？</translation>
    </message>
    <message>
        <source>The label file %1 has changed since (edited elsewhere).</source>
        <translation>标签文件 %1 此后已被修改（在别处编辑）。</translation>
    </message>
    <message>
        <source>The unsaved changes from %1 cannot be recovered: the label file %2 has changed since they were made (edited elsewhere).</source>
        <translation>%1 的未保存修改无法恢复：标签文件 %2 在修改之后已被改动（在别处编辑）。</translation>
    </message>
    <message>
        <source>Unsaved changes</source>
        <translation>未保存的修改</translation>
    </message>
    <message>
        <source>Recover</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>丢弃</translation>
    </message>
    <message>
        <source>Later</source>
        <translation>以后再说</translation>
    </message>
    <message>
        <source>Recovered unsaved changes from %1</source>
        <translation>已恢复 %1 的未保存修改</translation>
    </message>
    <message>
        <source>导出数据集…</source>
        <translation>导出数据集…</translation>
    </message>
    <message>
        <source>将当前文件夹的标签导出为 COCO、VOC 或 YOLO 数据集</source>
        <translation>将当前文件夹的标签导出为 COCO、VOC 或 YOLO 数据集</translation>
    </message>
    <message>
        <source>重命名标签</source>
        <translation>重命名标签</translation>
    </message>
    <message>
        <source>在当前图片或打开的文件夹的所有标签文件中重命名标签</source>
        <translation>在当前图片或打开的文件夹的所有标签文件中重命名标签</translation>
    </message>
    <message>
        <source>导出数据集</source>
        <translation>导出数据集</translation>
    </message>
    <message>
        <source>当前文件夹中没有标签文件。</source>
        <translation>当前文件夹中没有标签文件。</translation>
    </message>
    <message>
        <source>导出已取消。</source>
        <translation>导出已取消。</translation>
    </message>
    <message>
        <source>数据集已导出到 %1。</source>
        <translation>数据集已导出到 %1。</translation>
    </message>
    <message>
        <source>当前图片中没有标签为“%1”的形状</source>
        <translation>当前图片中没有标签为“%1”的形状</translation>
    </message>
    <message>
        <source>正在重命名标签“%1”…</source>
        <translation>正在重命名标签“%1”…</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>已取消，其余文件未修改。</source>
        <translation>已取消，其余文件未修改。</translation>
    </message>
    <message>
        <source>打开的文件夹中没有标签文件使用标签“%1”。</source>
        <translation>打开的文件夹中没有标签文件使用标签“%1”。</translation>
    </message>
    <message>
        <source>撤销这次修改：markora-dataset labels undo %1</source>
        <translation>撤销这次修改：markora-dataset labels undo %1</translation>
    </message>
    <message>
        <source>框选轮廓</source>
        <translation>框选轮廓</translation>
    </message>
    <message>
        <source>拖出一个框, 自动勾勒框中的物体. Enter或单击接受, Esc取消, Shift+拖动标出物体 (加Ctrl标出背景)</source>
        <translation>拖出一个框, 自动勾勒框中的物体. Enter或单击接受, Esc取消, Shift+拖动标出物体 (加Ctrl标出背景)</translation>
    </message>
    <message>
        <source>智能剪刀</source>
        <translation>智能剪刀</translation>
    </message>
    <message>
        <source>沿物体边缘单击放置锚点, 路径跟随图像边缘. 单击第一个锚点闭合, Backspace删除上一个锚点</source>
        <translation>沿物体边缘单击放置锚点, 路径跟随图像边缘. 单击第一个锚点闭合, Backspace删除上一个锚点</translation>
    </message>
    <message>
        <source>魔棒</source>
        <translation>魔棒</translation>
    </message>
    <message>
        <source>单击区域生成多边形. Alt+滚轮调整颜色容差</source>
        <translation>单击区域生成多边形. Alt+滚轮调整颜色容差</translation>
    </message>
    <message>
        <source>Loading cancelled</source>
        <translation>已取消加载</translation>
    </message>
    <message>
        <source>Saved %1 without image data: the image is too big to store in a label file</source>
        <translation>已保存 %1，未含图像数据：图像太大，无法存入标签文件</translation>
    </message>
    <message>
        <source>Saved %1 without image data: a PNG cannot hold this image&apos;s pixels (floats or more than 4 channels)</source>
        <translation>已保存 %1，未含图像数据：PNG 无法容纳此图像的像素（浮点数或多于 4 个通道）</translation>
    </message>
    <message numerus="yes">
        <source>正在扫描 %1：已找到 %n 张图片</source>
        <translation>
            <numerusform>正在扫描 %1：已找到 %n 张图片</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已将 %n 个形状的标签“%1”改为“%2”</source>
        <translation>
            <numerusform>已将 %n 个形状的标签“%1”改为“%2”</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，修改了 %1 个标签文件（共 %n 个）。</source>
        <translation>
            <numerusform>，修改了 %1 个标签文件（共 %n 个）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个标签文件未能修改，原因见详细信息。</source>
        <translation>
            <numerusform>%n 个标签文件未能修改，原因见详细信息。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件不是可读的标签文件，已跳过。</source>
        <translation>
            <numerusform>%n 个文件不是可读的标签文件，已跳过。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>You are about to permanently delete %n polygons, proceed anyway?</source>
        <translation>
            <numerusform>即将永久删除 %n 个多边形，仍要继续吗？</numerusform>
        </translation>
    </message>
    <message>
        <source>跟踪器丢失了目标</source>
        <translation>跟踪器丢失了目标</translation>
    </message>
    <message>
        <source>不到四分之一的特征点运动一致</source>
        <translation>不到四分之一的特征点运动一致</translation>
    </message>
    <message>
        <source>目标离开了画面</source>
        <translation>目标离开了画面</translation>
    </message>
    <message>
        <source>形状内没有可跟踪的特征</source>
        <translation>形状内没有可跟踪的特征</translation>
    </message>
    <message>
        <source>正在插值…</source>
        <translation>正在插值…</translation>
    </message>
    <message>
        <source>插值已取消，已写入的帧保留</source>
        <translation>插值已取消，已写入的帧保留</translation>
    </message>
    <message>
        <source>已插值 %1 个形状；%2 处关键帧的类型或顶点数不一致，未插值</source>
        <translation>已插值 %1 个形状；%2 处关键帧的类型或顶点数不一致，未插值</translation>
    </message>
    <message>
        <source>已插值 %1 个形状，%2 帧</source>
        <translation>已插值 %1 个形状，%2 帧</translation>
    </message>
    <message>
        <source>先选择要跟踪的形状</source>
        <translation>先选择要跟踪的形状</translation>
    </message>
    <message>
        <source>正在跟踪…</source>
        <translation>正在跟踪…</translation>
    </message>
    <message>
        <source>%1 %2: 第 %3 帧是关键帧</source>
        <translation>%1 %2: 第 %3 帧是关键帧</translation>
    </message>
    <message>
        <source>%1 %2: 在第 %3 帧停止，%4</source>
        <translation>%1 %2: 在第 %3 帧停止，%4</translation>
    </message>
    <message>
        <source>正在保存跟踪结果…</source>
        <translation>正在保存跟踪结果…</translation>
    </message>
    <message>
        <source>跟踪已取消于第 %1 帧</source>
        <translation>跟踪已取消于第 %1 帧</translation>
    </message>
    <message>
        <source>已跟踪到第 %1 帧</source>
        <translation>已跟踪到第 %1 帧</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>打开视频…</source>
        <translation>打开视频…</translation>
    </message>
    <message>
        <source>打开视频文件，逐帧标注</source>
        <translation>打开视频文件，逐帧标注</translation>
    </message>
    <message>
        <source>插值轨迹</source>
        <translation>插值轨迹</translation>
    </message>
    <message>
        <source>在轨迹的关键帧之间线性插值</source>
        <translation>在轨迹的关键帧之间线性插值</translation>
    </message>
    <message>
        <source>跟踪至后续帧</source>
        <translation>跟踪至后续帧</translation>
    </message>
    <message>
        <source>从当前帧起逐帧向后续帧跟踪所选形状，Esc 停止</source>
        <translation>从当前帧起逐帧向后续帧跟踪所选形状，Esc 停止</translation>
    </message>
    <message>
        <source>跟踪至之前帧</source>
        <translation>跟踪至之前帧</translation>
    </message>
    <message>
        <source>从当前帧起逐帧向之前的帧跟踪所选形状，Esc 停止</source>
        <translation>从当前帧起逐帧向之前的帧跟踪所选形状，Esc 停止</translation>
    </message>
    <message>
        <source>&amp;视频</source>
        <translation>&amp;视频</translation>
    </message>
    <message>
        <source>打开视频</source>
        <translation>打开视频</translation>
    </message>
    <message>
        <source>视频 (%1)</source>
        <translation>视频 (%1)</translation>
    </message>
    <message>
        <source>&lt;p&gt;Make sure &lt;i&gt;%1&lt;/i&gt; is a video file that can be decoded.&lt;/p&gt;&lt;p&gt;%2&lt;/p&gt;</source>
        <translation>&lt;p&gt;请确认 &lt;i&gt;%1&lt;/i&gt; 是可以解码的视频文件。&lt;/p&gt;&lt;p&gt;%2&lt;/p&gt;</translation>
    </message>
    <message>
        <source>%1 — 第 %2 帧</source>
        <translation>%1 — 第 %2 帧</translation>
    </message>
    <message>
        <source>画笔</source>
        <translation>画笔</translation>
    </message>
    <message>
        <source>在选定的掩膜上绘画, 未选定时新建掩膜. Shift+拖动擦除, [ 和 ] 调整半径</source>
        <translation>在选定的掩膜上绘画, 未选定时新建掩膜. Shift+拖动擦除, [ 和 ] 调整半径</translation>
    </message>
    <message>
        <source>橡皮擦</source>
        <translation>橡皮擦</translation>
    </message>
    <message>
        <source>擦除选定掩膜的像素. [ 和 ] 调整半径</source>
        <translation>擦除选定掩膜的像素. [ 和 ] 调整半径</translation>
    </message>
    <message>
        <source>合并</source>
        <translation>合并</translation>
    </message>
    <message>
        <source>将选定的形状合并为一个</source>
        <translation>将选定的形状合并为一个</translation>
    </message>
    <message>
        <source>相减</source>
        <translation>相减</translation>
    </message>
    <message>
        <source>从第一个选定的形状中减去其他形状</source>
        <translation>从第一个选定的形状中减去其他形状</translation>
    </message>
    <message>
        <source>相交</source>
        <translation>相交</translation>
    </message>
    <message>
        <source>保留选定形状的共同部分</source>
        <translation>保留选定形状的共同部分</translation>
    </message>
    <message>
        <source>转为掩膜</source>
        <translation>转为掩膜</translation>
    </message>
    <message>
        <source>将选定的多边形、矩形和圆转为像素掩膜</source>
        <translation>将选定的多边形、矩形和圆转为像素掩膜</translation>
    </message>
    <message>
        <source>转为多边形</source>
        <translation>转为多边形</translation>
    </message>
    <message>
        <source>将选定的掩膜沿外边界转为多边形</source>
        <translation>将选定的掩膜沿外边界转为多边形</translation>
    </message>
    <message>
        <source>形状运算</source>
        <translation>形状运算</translation>
    </message>
    <message>
        <source>请选择两个或更多形状。</source>
        <translation>请选择两个或更多形状。</translation>
    </message>
    <message>
        <source>%1 个孔洞无法用多边形表示，已丢失</source>
        <translation>%1 个孔洞无法用多边形表示，已丢失</translation>
    </message>
    <message>
        <source>创建关键点</source>
        <translation>创建关键点</translation>
    </message>
    <message>
        <source>按模板的顺序单击放置关键点. Shift+单击标为隐藏, N跳过, Backspace撤回, Enter结束</source>
        <translation>按模板的顺序单击放置关键点. Shift+单击标为隐藏, N跳过, Backspace撤回, Enter结束</translation>
    </message>
    <message>
        <source>没有关键点模板：请在配置的 skeletons 下添加一个</source>
        <translation>没有关键点模板：请在配置的 skeletons 下添加一个</translation>
    </message>
    <message>
        <source>关键点模板:</source>
        <translation>关键点模板:</translation>
    </message>
    <message>
        <source>关键点形状有 %1 个点，标签“%2”没有这样的模板</source>
        <translation>关键点形状有 %1 个点，标签“%2”没有这样的模板</translation>
    </message>
    <message>
        <source>键盘快捷键</source>
        <translation>键盘快捷键</translation>
    </message>
    <message>
        <source>列出每个命令及其快捷键</source>
        <translation>列出每个命令及其快捷键</translation>
    </message>
    <message>
        <source>关于 Markora</source>
        <translation>关于 Markora</translation>
    </message>
    <message>
        <source>版本和所用的库</source>
        <translation>版本和所用的库</translation>
    </message>
    <message>
        <source>键盘快捷键…</source>
        <translation>键盘快捷键…</translation>
    </message>
    <message>
        <source>更改命令的快捷键</source>
        <translation>更改命令的快捷键</translation>
    </message>
    <message>
        <source>首选项</source>
        <translation>首选项</translation>
    </message>
    <message>
        <source>无法保存快捷键</source>
        <translation>无法保存快捷键</translation>
    </message>
    <message>
        <source>%1 未更改：%2</source>
        <translation>%1 未更改：%2</translation>
    </message>
    <message>
        <source>快捷键已保存到 %1</source>
        <translation>快捷键已保存到 %1</translation>
    </message>
    <message>
        <source>图像标注工具</source>
        <translation>图像标注工具</translation>
    </message>
    <message>
        <source>基于以下库构建：</source>
        <translation>基于以下库构建：</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>通道</translation>
    </message>
    <message>
        <source>Channels…</source>
        <translation>通道…</translation>
    </message>
    <message>
        <source>Show each channel in a colour, with its window and gamma</source>
        <translation>以颜色显示每个通道，并设定其窗口和伽马</translation>
    </message>
    <message>
        <source>&amp;Image</source>
        <translation>&amp;图像</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>页面</translation>
    </message>
    <message>
        <source>Next Page</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>Previous Page</source>
        <translation>上一页</translation>
    </message>
    <message>
        <source>Show the next page (z or t) of a multi-page image</source>
        <translation>显示多页图像的下一页（z 或 t）</translation>
    </message>
    <message>
        <source>Show the previous page (z or t) of a multi-page image</source>
        <translation>显示多页图像的上一页（z 或 t）</translation>
    </message>
</context>
<context>
    <name>markora::PageBar</name>
    <message>
        <source>Page</source>
        <translation>页</translation>
    </message>
</context>
<context>
    <name>markora::RenameLabelDialog</name>
    <message>
        <source>重命名标签</source>
        <translation>重命名标签</translation>
    </message>
    <message>
        <source>在打开的文件夹的所有标签文件中重命名</source>
        <translation>在打开的文件夹的所有标签文件中重命名</translation>
    </message>
    <message>
        <source>没有打开文件夹</source>
        <translation>没有打开文件夹</translation>
    </message>
    <message>
        <source>原标签</source>
        <translation>原标签</translation>
    </message>
    <message>
        <source>新标签</source>
        <translation>新标签</translation>
    </message>
</context>
<context>
    <name>markora::ShortcutEditorDialog</name>
    <message>
        <source>键盘快捷键</source>
        <translation>键盘快捷键</translation>
    </message>
    <message>
        <source>快捷键：</source>
        <translation>快捷键：</translation>
    </message>
    <message>
        <source>备用快捷键：</source>
        <translation>备用快捷键：</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>%1 同时是“%2”和“%3”的快捷键</source>
        <translation>%1 同时是“%2”和“%3”的快捷键</translation>
    </message>
    <message>
        <source>%1 和 %2 冲突：“%3”和“%4”</source>
        <translation>%1 和 %2 冲突：“%3”和“%4”</translation>
    </message>
</context>
<context>
    <name>markora::ShortcutTable</name>
    <message>
        <source>命令</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>快捷键</source>
        <translation>快捷键</translation>
    </message>
    <message>
        <source>此快捷键不可更改</source>
        <translation>此快捷键不可更改</translation>
    </message>
</context>
<context>
    <name>markora::ShortcutsDialog</name>
    <message>
        <source>搜索命令或按键</source>
        <translation>搜索命令或按键</translation>
    </message>
    <message>
        <source>键盘快捷键</source>
        <translation>键盘快捷键</translation>
    </message>
</context>
<context>
    <name>markora::StatusLine</name>
    <message>
        <source>编辑模式 — 单击形状选中（Ctrl+单击多选），拖动移动，Delete 删除，Ctrl+D 生成副本</source>
        <translation>编辑模式 — 单击形状选中（Ctrl+单击多选），拖动移动，Delete 删除，Ctrl+D 生成副本</translation>
    </message>
    <message>
        <source>正在绘制多边形 — 单击添加点，单击第一个点闭合，Backspace 撤回一个点，Esc 取消</source>
        <translation>正在绘制多边形 — 单击添加点，单击第一个点闭合，Backspace 撤回一个点，Esc 取消</translation>
    </message>
    <message>
        <source>正在绘制矩形 — 单击两个对角，Esc 取消</source>
        <translation>正在绘制矩形 — 单击两个对角，Esc 取消</translation>
    </message>
    <message>
        <source>正在绘制圆 — 单击圆心，再单击圆上一点，Esc 取消</source>
        <translation>正在绘制圆 — 单击圆心，再单击圆上一点，Esc 取消</translation>
    </message>
    <message>
        <source>正在绘制线条 — 单击两个端点，Esc 取消</source>
        <translation>正在绘制线条 — 单击两个端点，Esc 取消</translation>
    </message>
    <message>
        <source>正在绘制点 — 单击放置一个点</source>
        <translation>正在绘制点 — 单击放置一个点</translation>
    </message>
    <message>
        <source>正在绘制线段 — 单击添加点，Ctrl+单击结束，Backspace 撤回一个点，Esc 取消</source>
        <translation>正在绘制线段 — 单击添加点，Ctrl+单击结束，Backspace 撤回一个点，Esc 取消</translation>
    </message>
    <message>
        <source>框选轮廓 — 拖出框住物体的框，Enter 或单击接受，Esc 放弃，Shift+拖动标出物体，Ctrl+Shift+拖动标出背景</source>
        <translation>框选轮廓 — 拖出框住物体的框，Enter 或单击接受，Esc 放弃，Shift+拖动标出物体，Ctrl+Shift+拖动标出背景</translation>
    </message>
    <message>
        <source>智能剪刀 — 沿边缘单击放置锚点，单击第一个锚点闭合，Backspace 撤回上一个锚点，Esc 取消</source>
        <translation>智能剪刀 — 沿边缘单击放置锚点，单击第一个锚点闭合，Backspace 撤回上一个锚点，Esc 取消</translation>
    </message>
    <message>
        <source>魔棒 — 单击区域生成多边形，Alt+滚轮调整颜色容差（当前 %1）</source>
        <translation>魔棒 — 单击区域生成多边形，Alt+滚轮调整颜色容差（当前 %1）</translation>
    </message>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>图片 %1 / %2</source>
        <translation>图片 %1 / %2</translation>
    </message>
    <message>
        <source>正在放置关键点 — 按模板的顺序单击，Shift+单击标为隐藏，N 跳过，Backspace 撤回一个，Enter 结束，Esc 取消</source>
        <translation>正在放置关键点 — 按模板的顺序单击，Shift+单击标为隐藏，N 跳过，Backspace 撤回一个，Enter 结束，Esc 取消</translation>
    </message>
    <message>
        <source>画笔 — 拖动在选定的掩膜上绘画（未选定时新建掩膜），Shift+拖动擦除，[ 和 ] 调整半径，Esc 取消选择</source>
        <translation>画笔 — 拖动在选定的掩膜上绘画（未选定时新建掩膜），Shift+拖动擦除，[ 和 ] 调整半径，Esc 取消选择</translation>
    </message>
    <message>
        <source>橡皮擦 — 拖动擦除选定掩膜的像素，[ 和 ] 调整半径，Esc 取消选择</source>
        <translation>橡皮擦 — 拖动擦除选定掩膜的像素，[ 和 ] 调整半径，Esc 取消选择</translation>
    </message>
</context>
<context>
    <name>markora::VideoBar</name>
    <message>
        <source>暂停 (Space)</source>
        <translation>暂停 (Space)</translation>
    </message>
    <message>
        <source>播放 (Space)</source>
        <translation>播放 (Space)</translation>
    </message>
    <message>
        <source>末尾</source>
        <translation>末尾</translation>
    </message>
    <message>
        <source>跟踪停止的帧（末尾：视频的开头或结尾）</source>
        <translation>跟踪停止的帧（末尾：视频的开头或结尾）</translation>
    </message>
    <message>
        <source>跟踪停止于</source>
        <translation>跟踪停止于</translation>
    </message>
</context>
<context>
    <name>markora::ZoomWidget</name>
    <message>
        <source>Zoom Level</source>
        <translation>缩放级别</translation>
    </message>
</context>
</TS>
