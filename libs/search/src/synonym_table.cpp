/*
 * Holds the search vocabulary as tab-separated text compiled into the program and hands it out as
 * a view. parse_synonyms in synonyms.cpp splits it into rows, and synonyms() keeps the parsed
 * result for the life of the process. Each row ties the names in its first column to the words in
 * the other two, so that a search for one of those words can find an entry named after the label.
 * The row format is enforced by the parser alone, at run time, and it skips a row with the wrong
 * number of columns without a message.
 */
#include "ov_search/synonyms.hpp"

namespace ov_search {

// Columns: canonical names, English aliases, Arabic aliases; TAB between
// columns, "|" between words.
std::string_view synonym_table_text() {
  // The parser needs exactly two tab characters in a row, and a raw string takes \t as two plain
  // characters, so the tabs must be real ones. Blank lines and lines that begin with a hash sign
  // are skipped, which covers the two heading lines. Words go through normalize, so capitals,
  // signs and outer blanks have no effect: "Rotate 180°" becomes "rotate 180". A word may stand in
  // several rows, as blur does. The Copy row gives the label copy and the terms copy, copy,
  // duplicate and two Arabic words, because labels are added to the terms as well.
  static constexpr std::string_view TABLE = R"TSV(# Canonical English labels (| separated)	English aliases (| separated)	Arabic aliases (logical order)
# Vocabulary only; adapters decide which tools and commands actually exist.
Brush Tool	brush|paintbrush|painting	فرشاة|الفرشاة|أداة الفرشاة|رسم بالفرشاة
Paint Bucket Tool|Paint Bucket	bucket|fill|paint bucket|flood fill	دلو الطلاء|تعبئة|ملء|أداة الدلو
Crop Tool|Crop	crop|trim	قص|اقتصاص|أداة القص
Gaussian Blur	gaussian|blur|soften	تمويه غاوسي|تمويه|تنعيم
Blur Tool|Blur	blur|soften|smooth	تمويه|أداة التمويه|تنعيم
Eraser Tool	eraser|erase|rubber	ممحاة|الممحاة|مسح|أداة المسح
Horizontal Type Tool|Type Tool|Type	text|type|typing|write	نص|كتابة|أداة النص|أداة الكتابة
Vertical Type Tool	vertical text|vertical type	نص عمودي|كتابة عمودية
Color|Colour|Color Panel	color|colour|swatches|palette	لون|الألوان|لوحة الألوان
Layers|Layers Panel	layers|layer	طبقات|الطبقات|لوحة الطبقات
Image Size	resize|image size|scale image|resample	حجم الصورة|تغيير الحجم|تحجيم
Canvas Size	canvas|canvas size|resize canvas	حجم اللوحة|حجم القماش|اللوحة
Rotate View Tool|Rotate View	rotate view|rotate canvas|spin	تدوير العرض|تدوير اللوحة
Rotate 180°|180°	rotate 180|half turn	تدوير ١٨٠|تدوير 180|نصف دورة
Move Tool	move|drag|position	نقل|تحريك|أداة النقل
Pencil Tool	pencil|sketch|draw	قلم رصاص|رسم|أداة القلم الرصاص
Gradient Tool|Gradient	gradient|blend|ramp	تدرج|التدرج|أداة التدرج
Eyedropper Tool	eyedropper|color picker|pick color|dropper	قطارة|منتقي الألوان|التقاط اللون
Color Sampler Tool	color sampler|sampler|sample color	عينة اللون|أخذ عينة
Zoom Tool|Zoom	zoom|magnify|zoom in|zoom out	تكبير|تصغير|عدسة|أداة التكبير
Hand Tool	hand|pan|scroll	يد|تحريك العرض|أداة اليد
Rectangular Marquee Tool	marquee|rectangle select|select rectangle|selection	تحديد مستطيل|تحديد|أداة التحديد
Elliptical Marquee Tool	ellipse select|oval select|circle select	تحديد بيضاوي|تحديد دائري
Lasso Tool	lasso|freehand select	لاسو|تحديد حر|أداة اللاسو
Polygonal Lasso Tool	polygonal lasso|polygon select	لاسو مضلع|تحديد مضلع
Magnetic Lasso Tool	magnetic lasso|edge select	لاسو مغناطيسي
Magic Wand Tool	magic wand|wand|select color	العصا السحرية|عصا سحرية
Quick Selection Tool	quick selection|quick select	تحديد سريع|التحديد السريع
Object Selection Tool	object selection|select object|select subject	تحديد الكائن|تحديد عنصر
Pen Tool	pen|path|bezier|vector	قلم|مسار|أداة القلم
Freeform Pen Tool	freeform pen|freehand path	قلم حر|مسار حر
Curvature Pen Tool	curvature pen|curve pen	قلم الانحناء|قلم المنحنيات
Rectangle Tool	rectangle|square|box	مستطيل|مربع|أداة المستطيل
Ellipse Tool	ellipse|circle|oval	شكل بيضاوي|دائرة|بيضاوي
Triangle Tool	triangle	مثلث|أداة المثلث
Polygon Tool	polygon|star	مضلع|نجمة|أداة المضلع
Line Tool	line|straight line|arrow	خط|خط مستقيم|سهم
Custom Shape Tool	custom shape|shape|shapes	شكل مخصص|أشكال
Clone Stamp Tool	clone|clone stamp|stamp	ختم النسخ|استنساخ|ختم
Healing Brush Tool	healing|heal|healing brush	فرشاة المعالجة|معالجة|إصلاح
Spot Healing Brush Tool	spot healing|spot heal|blemish	فرشاة المعالجة الموضعية|إزالة العيوب
Remove Tool	remove|remove object|erase object	إزالة|إزالة عنصر|أداة الإزالة
Patch Tool	patch|repair	رقعة|ترقيع|أداة الرقعة
Sharpen Tool|Sharpen	sharpen|sharpness|crisp	زيادة الحدة|حدة|توضيح
Smudge Tool	smudge|smear	تلطيخ|لطخة|أداة التلطيخ
Dodge Tool	dodge|lighten	تفتيح|أداة التفتيح
Burn Tool	burn|darken	تغميق|حرق|أداة التغميق
Sponge Tool	sponge|saturate|desaturate	إسفنجة|تشبع|أداة الإسفنجة
Undo	undo|step back|revert	تراجع|التراجع|إلغاء
Redo	redo|step forward	إعادة|إعادة الإجراء
Open|Open File	open|open file|load	فتح|فتح ملف|تحميل
Save|Save As	 save|save as|write file	حفظ|حفظ باسم
Export|Export As|Quick Export as PNG	export|png|export png|save for web	تصدير|تصدير باسم|تصدير سريع
New|New Document	new|new file|new document|create	جديد|مستند جديد|ملف جديد
Copy	copy|duplicate	نسخ|نسخة
Paste	paste|insert	لصق
Cut	cut	قص إلى الحافظة|قطع
Brightness/Contrast	brightness|contrast|brighten	سطوع|تباين|السطوع والتباين
Hue/Saturation	hue|saturation|vibrance	تدرج اللون|تشبع|الصبغة والتشبع
Levels	levels|tones	مستويات|المستويات
Curves	curves|tone curve	منحنيات|المنحنيات
Black & White	black white|monochrome|grayscale|greyscale	أبيض وأسود|درجات الرمادي|رمادي
Invert|Inverse Selection	invert|inverse|negative	عكس|عكس التحديد|سلبي
Motion Blur	motion blur|movement blur|streak	تمويه الحركة|تمويه حركي
Radial Blur	radial blur|spin blur|zoom blur	تمويه دائري|تمويه شعاعي
Add Noise	noise|grain|add grain	إضافة تشويش|تشويش|حبيبات
Reduce Noise	denoise|reduce noise|noise reduction	تقليل التشويش|إزالة التشويش
History|History Panel	history|steps|undo history	سجل|السجل|سجل الخطوات
Actions|Actions Panel	actions|macro|automation	إجراءات|الإجراءات|أتمتة
Properties|Properties Panel	properties|settings	خصائص|إعدادات
Character|Character Panel	character|font|typeface	حرف|خط|لوحة الحروف
Paragraph|Paragraph Panel	paragraph|alignment|justify	فقرة|محاذاة|لوحة الفقرة
Glyphs|Glyphs Panel	glyphs|symbols|special characters	رموز|حروف خاصة|الرموز
Navigator|Navigator Panel	navigator|overview|minimap	المتصفح|نظرة عامة|التنقل
Histogram|Histogram Panel	histogram|tonal range	مدرج تكراري|الرسم البياني
Paths|Paths Panel	paths|vector paths	مسارات|المسارات
Channels|Channels Panel	channels|rgb|alpha channel	قنوات|القنوات
Preferences|Settings	preferences|settings|options	تفضيلات|إعدادات|خيارات
Flip Horizontal	flip horizontal|mirror|mirror horizontal	قلب أفقي|انعكاس أفقي|مرآة
Flip Vertical	flip vertical|upside down	قلب عمودي|انعكاس عمودي
Flatten Image	flatten|flatten image|merge all	تسطيح الصورة|دمج الكل
Merge Layers	merge|merge layers|combine layers	دمج الطبقات|دمج
Duplicate Layer	duplicate layer|copy layer	تكرار الطبقة|نسخ الطبقة
)TSV";
  // The view is returned by value and its characters belong to a string literal, which lives as
  // long as the program, so a caller may keep it. The text ends with a line break right before the
  // closing delimiter; parse_synonyms stops once its start position reaches the size, so this adds
  // no empty row. New rows belong above that delimiter, and no row may contain a closing
  // parenthesis followed by TSV and a double quote, since that would end the literal early.
  return TABLE;
}

}  // namespace ov_search
