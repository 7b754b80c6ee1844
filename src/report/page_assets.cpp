// Styles and script of the HTML page, and the charting library they use, all
// written into the page so it needs nothing else.
#include <cerrno>
#include <cstring>
#include <string>

#include "report/page_assets.h"

// Built into the program from libjs-dygraphs (src/report/CMakeLists.txt).
extern const char kelp_asset_dygraph_min_js[];
// The array above is declared without a bound, so sizeof can't be used on it here and its length
// has to come from this separate object. The pair must stay in step: write_chart_library copies
// exactly this many bytes and doesn't look for a terminating NUL.
extern const size_t kelp_asset_dygraph_min_js_size;
// Holds the library's stylesheet, which goes into a style element of its own ahead of the scripts.
// If these objects are defined in C++, the definitions need extern as well, since a const at
// namespace scope otherwise has internal linkage and the linker would not find it.
extern const char kelp_asset_dygraph_min_css[];
extern const size_t kelp_asset_dygraph_min_css_size;
// This is the add-on that gives the library Dygraph.synchronize, which page_script calls when
// there is more than one line chart. It extends the library, so it is of no use without the main
// script before it.
extern const char kelp_asset_src_extras_synchronizer_js[];
extern const size_t kelp_asset_src_extras_synchronizer_js_size;
// Chooses at run time between the arrays above and the files under KELP_DYGRAPHS_DIR. Its value
// isn't visible to this source file, and the test on it is an ordinary if, so the arrays and sizes
// must be defined for the linker even in a build where the flag is false.
extern const bool kelp_assets_embedded;

namespace {

// Appends the file's bytes to *out and does not clear it first, so the caller passes an empty
// string to get just the file. When the file can't be opened it returns false with *err replaced
// by a message and *out untouched; otherwise *err is left alone. The message speaks of the
// charting library, so reusing this for other files would mean changing that text.
bool read_file(const std::string &path, std::string *out, std::string *err)
{
    // The "e" in the mode is a glibc extension that sets close-on-exec, so a program started while
    // the file is open does not inherit the descriptor.
    FILE *f = fopen(path.c_str(), "re");
    // The message takes its reason from errno, so no other library call should come between the
    // failed fopen and this branch. It also carries the full path, which shows which of the three
    // files was not found.
    if (!f) {
        *err = "the page's charting library: " + path + ": " + strerror(errno) +
               " (install libjs-dygraphs)";
        return false;
    }
    // The buffer is 64 KiB (1 << 16 = 65536 bytes) and lives on the stack, so this function needs
    // at least that much stack free.
    char buf[1 << 16];
    size_t n;
    // With an item size of 1, fread returns a count of bytes, so a short last block is kept by
    // appending n bytes and not the whole buffer. A file of 150000 bytes arrives as 65536, 65536
    // and 18928, and the next call returns 0 and ends the loop. An empty file ends it at once and
    // adds nothing.
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    fclose(f);
    return true;
}

// The library's files point at source maps a browser could go and fetch.
std::string without_source_map(std::string text)
{
    // Both forms are tried on whatever text comes in, so the caller need not say whether it is
    // script or style. The script mark includes the newline before it, so it matches just at the
    // start of a line and the newline goes too; the style mark may stand anywhere. For example,
    // "f();\n//# sourceMappingURL=a.map" becomes "f();".
    for (const char *mark : {"\n//# sourceMappingURL=", "/*# sourceMappingURL="}) {
        // This finds the first occurrence, and the cut below runs from there to the end of the
        // text. That suits a mark that is the last thing in the file: any code after it would be
        // dropped as well.
        size_t at = text.find(mark);
        // The test is needed because npos is the largest size_t value, and resizing to it would
        // throw std::length_error. A text without the mark passes through unchanged.
        if (at != std::string::npos)
            text.resize(at);
    }
    // The parameter is the function's own copy, so the caller's string keeps its mark, and the
    // return moves the copy out without duplicating the text again.
    return text;
}

}   // namespace

// Gathers the stylesheet, the library and its synchronizer, then writes them to out as one style
// element and two script elements. It returns false with *err set when one of the files can't be
// opened. It must be called before page_script is written to the page, because that script uses
// the Dygraph global as soon as it runs.
bool write_chart_library(FILE *out, std::string *err)
{
    // All three texts are collected in memory before the first byte goes to out. A missing third
    // file therefore leaves the page as it was, not with half a library in it.
    std::string js, css, sync;
    if (kelp_assets_embedded) {
        // Passing the size copies the whole array whether or not it ends in a NUL, and a zero byte
        // inside it would not cut the text short.
        js.assign(kelp_asset_dygraph_min_js, kelp_asset_dygraph_min_js_size);
        css.assign(kelp_asset_dygraph_min_css, kelp_asset_dygraph_min_css_size);
        sync.assign(kelp_asset_src_extras_synchronizer_js, kelp_asset_src_extras_synchronizer_js_size);
    } else {
        // The macro has to expand to a string in embedded builds too, since this branch is
        // compiled whatever the flag says. The names below are added with a leading slash, and the
        // synchronizer is looked for in src/extras beneath the same directory.
        std::string dir = KELP_DYGRAPHS_DIR;
        // The || stops at the first file that can't be opened, so *err names that one and is not
        // overwritten by a later failure. What was already read into the local strings is simply
        // dropped on return.
        if (!read_file(dir + "/dygraph.min.js", &js, err) ||
            !read_file(dir + "/dygraph.min.css", &css, err) ||
            !read_file(dir + "/src/extras/synchronizer.js", &sync, err))
            return false;
    }
    // The stylesheet is an argument and not the format, so percent signs in it come out as they
    // are. Unlike the scripts it goes through c_str(), so it would end at a NUL byte. The
    // temporary string lives until the fprintf call is over, which keeps the pointer valid.
    fprintf(out, "<style>%s</style>\n", without_source_map(css).c_str());
    // A browser ends a script element at the first closing script tag it meets, even inside a
    // string literal. Neither script is escaped here, so a library text containing that tag would
    // break the page.
    fputs("<script>", out);
    // The trimmed copy is kept in a variable because the write below needs both its data and its
    // size from the same string.
    std::string lib = without_source_map(js);
    // fwrite takes an explicit length, so percent signs and NUL bytes in the script have no
    // special meaning.
    fwrite(lib.data(), 1, lib.size(), out);
    // The synchronizer gets an element of its own after the library, because it attaches itself to
    // the Dygraph object that the first script creates. Scripts like these run in document order,
    // so swapping the two would leave nothing to attach to.
    fputs("</script>\n<script>", out);
    // This text is written just as it was loaded, without a pass through without_source_map. If a
    // synchronizer file ever carries such a mark, it needs the same call as the other two.
    fwrite(sync.data(), 1, sync.size(), out);
    fputs("</script>\n", out);
    // True means that the three texts were obtained and passed to stdio. The results of the writes
    // are not part of it, so a caller that cares about them has to ask the stream, for instance
    // with ferror.
    return true;
}

// Class names and ids here are shared with page_script, so rename them in both. The legend's 90px
// left margin matches LEFT there, which lines it up with the plots. The plot height gives Dygraph
// a box to size itself by, pointer-events:none keeps the tooltip from catching the mouse, and
// white-space:pre shows the line breaks in its text. The fixed table layout makes the browser
// follow the column widths set by topChart. The text contains percent signs, so print it as data
// and not as a format.
const char page_css[] = R"CSS(
body{font:14px/1.4 system-ui,sans-serif;margin:16px 24px;color:#222;background:#fff}
h1{font-size:20px;margin:0 0 8px}
h2{font-size:15px;margin:18px 0 4px}
table.facts th{text-align:left;padding-right:14px;font-weight:600;color:#555}
.damage{background:#fff3f0;border:1px solid #e0a090;padding:6px 10px;margin:10px 0}
.note,.cnote{color:#666;font-size:12px}
.chart{margin:6px 0 18px;max-width:1100px}
.plot{width:100%;height:210px}
.legend{font-size:12px;min-height:18px;margin:2px 0 0 90px}
.legend .when{font-weight:600;margin-right:10px}
.legend .ser{display:inline-block;margin-right:14px;cursor:pointer;white-space:nowrap;user-select:none}
.legend .ser i{display:inline-block;width:10px;height:10px;margin-right:4px;vertical-align:-1px}
.legend .ser.off{color:#aaa;text-decoration:line-through}
.legend .ser.off i{opacity:.25}
.heat canvas{display:block;width:100%;cursor:crosshair}
.keys span{display:inline-block;margin-right:14px;font-size:12px}
.keys i{display:inline-block;width:10px;height:10px;margin-right:4px;vertical-align:-1px}
#tip{position:fixed;display:none;background:#222;color:#fff;font-size:12px;padding:4px 7px;
 border-radius:3px;pointer-events:none;white-space:pre;z-index:20}
.fs{display:grid;grid-template-columns:minmax(120px,34%) 1fr 16em;gap:3px 10px;align-items:center;font-size:13px}
.fs .name{overflow-wrap:anywhere}
.fs .bar{position:relative;height:12px;background:#f0f0f0}
.fs .bar span{position:absolute;left:0;top:0;bottom:0;background:#1f77b4}
.fs .bar span.full{background:#d62728}
.fs .bar b{position:absolute;top:-2px;bottom:-2px;width:2px;background:#000}
.fs .val{color:#555;white-space:nowrap;font-variant-numeric:tabular-nums}
table.top{border-collapse:collapse;font-size:13px;table-layout:fixed;width:100%;max-width:1100px}
table.top td,table.top th{padding:2px 8px;border-bottom:1px solid #eee;text-align:right;vertical-align:top}
table.top td.l,table.top th.l{text-align:left}
table.top td.cmd{overflow-wrap:anywhere}
table.top td.spark{width:124px;padding:2px}
details{margin:8px 0}
pre{font-size:12px;max-height:420px;overflow:auto;background:#f7f7f7;padding:6px}
.dygraph-axis-label{font-size:11px;color:#555}
)CSS";

// Kept apart from the drawing script, so even a failure to parse that one is seen.
const char page_error_catcher[] = R"JS(
window.kelpErrors=[];
window.addEventListener('error',function(e){window.kelpErrors.push(String(e.message));
 var de=document.documentElement;de.setAttribute('data-kelp-errors',String(window.kelpErrors.length));
 if(window.kelpErrors.length===1)de.setAttribute('data-kelp-error',String(e.message)+' at '+e.lineno+':'+e.colno);});
)JS";

// Runs at once, so the library and the elements kelp-data, charts and tip must precede it. Line
// charts come first to synchronize and then the heat maps draw, because Heat.area borrows a line
// chart's plot area. The shared window win changes in follow: the first line chart's drawCallback
// calls it, or zoomTo does when there are no line charts. Heat cells are row by row, one character
// each: r*cols+k picks one, '.' is no data, and otherwise its place in ALPHA over 63 scales c.max.
// So 'w' is 32, and with a maximum of 100% shows 50.8%.
const char page_script[] = R"JS(
(function(){
'use strict';
var D=JSON.parse(document.getElementById('kelp-data').textContent);
var COL=['#1f77b4','#d62728','#2ca02c','#ff7f0e','#9467bd','#8c564b','#e377c2','#17becf',
 '#7f7f7f','#bcbd22','#393b79','#ad494a','#637939','#8c6d31','#843c39','#7b4173'];
var MON=['Jan','Feb','Mar','Apr','May','Jun','Jul','Aug','Sep','Oct','Nov','Dec'];
var LEFT=90;   // room for axis values and heat map row names, the same on every chart
var tip=document.getElementById('tip'),root=document.getElementById('charts');
var T=D.t,R=[],X=[];
for(var i=0;i<T.length;i++)if(T[i]!==null){R.push(i);X.push(new Date(T[i]*1000));}
var full=X.length?[X[0].getTime(),X[X.length-1].getTime()]:[0,60000];
if(full[1]<=full[0])full=[full[0]-30000,full[1]+30000];
var graphs=[],heats=[],win=full.slice();

// ---- human units ----
function trim(s){return s.indexOf('.')<0?s:s.replace(/0+$/,'').replace(/\.$/,'');}
function sig(v){var a=Math.abs(v);return trim(a>=100?v.toFixed(0):a>=10?v.toFixed(1):v.toFixed(2));}
function human(v,u){
 if(v===null||v===undefined||isNaN(v))return '-';
 var a=Math.abs(v),k=0;
 if(u==='B'||u==='B/s'){var B=['B','KB','MB','GB','TB','PB','EB'];
  while(a>=1024&&k<6){a/=1024;v/=1024;k++;}return sig(v)+' '+B[k]+(u==='B/s'?'/s':'');}
 if(u==='s'){if(a===0)return '0 s';if(a<1e-3)return sig(v*1e6)+' \u00b5s';if(a<1)return sig(v*1e3)+' ms';return sig(v)+' s';}
 if(u==='%')return sig(v)+'%';
 var S=['','k','M','G','T','P'];while(a>=1000&&k<5){a/=1000;v/=1000;k++;}
 return sig(v)+S[k]+(u==='/s'?'/s':u==='s/s'?' s/s':'');}
function p2(n){return (n<10?'0':'')+n;}
function fday(ms){var d=new Date(ms);return p2(d.getUTCDate())+'\u00a0'+MON[d.getUTCMonth()];}
function ftime(ms){var d=new Date(ms);return p2(d.getUTCDate())+' '+MON[d.getUTCMonth()]+' '+d.getUTCFullYear()+' '+
 p2(d.getUTCHours())+':'+p2(d.getUTCMinutes())+':'+p2(d.getUTCSeconds());}
function esc(s){return String(s).replace(/[&<>"]/g,function(c){return {'&':'&amp;','<':'&lt;','>':'&gt;','"':'&quot;'}[c];});}
// Round times from the library, with the date on the first tick when no tick has one.
function ticker(a,b,pixels,opts,g,vals){
 var t=Dygraph.dateTicker(a,b,pixels,opts,g,vals),dated=false;
 t.forEach(function(k){if(/[A-Za-z]/.test(k.label||''))dated=true;});
 if(!dated)for(var i=0;i<t.length;i++)if(t[i].label){t[i].label=fday(t[i].v)+'\u00a0'+t[i].label;break;}
 return t;}
function showTip(ev,text){tip.textContent=text;tip.style.display='block';
 tip.style.left=Math.min(ev.clientX+14,window.innerWidth-280)+'px';tip.style.top=(ev.clientY+12)+'px';}
function hideTip(){tip.style.display='none';}

// ---- events: a dashed line at each, with a light edge so it shows on dark cells ----
function eventLine(ctx,x,top,bottom){
 ctx.save();ctx.setLineDash([]);ctx.strokeStyle='rgba(255,255,255,0.9)';ctx.lineWidth=3.5;
 ctx.beginPath();ctx.moveTo(x,top);ctx.lineTo(x,bottom);ctx.stroke();
 ctx.setLineDash([4,3]);ctx.strokeStyle='#c03';ctx.lineWidth=1.5;
 ctx.beginPath();ctx.moveTo(x,top);ctx.lineTo(x,bottom);ctx.stroke();ctx.restore();}
function underlay(ctx,area,g){D.events.forEach(function(e){var x=g.toDomXCoord(e[0]*1000);
 if(x>=area.x&&x<=area.x+area.w)eventLine(ctx,Math.round(x)+0.5,area.y,area.y+area.h);});}

// ---- the crosshair: a line at the moment shown, on every chart ----
function Crosshair(){this.c=document.createElement('canvas');}
Crosshair.prototype.toString=function(){return 'kelp crosshair';};
Crosshair.prototype.activate=function(g){var s=this.c.style;s.position='absolute';s.left='0';s.top='0';
 s.pointerEvents='none';g.graphDiv.appendChild(this.c);return {select:this.select,deselect:this.deselect};};
Crosshair.prototype.select=function(e){var g=e.dygraph,c=this.c,sz=g.size(),a=g.getArea(),row=e.selectedRow;
 c.width=sz.width;c.height=sz.height;c.style.width=sz.width+'px';c.style.height=sz.height+'px';
 var x=c.getContext('2d');x.clearRect(0,0,sz.width,sz.height);
 if(row===undefined||row===null||row<0)return;
 var px=Math.floor(g.toDomXCoord(g.getValue(row,0)))+0.5;x.strokeStyle='rgba(0,0,0,0.45)';
 x.beginPath();x.moveTo(px,a.y);x.lineTo(px,a.y+a.h);x.stroke();};
Crosshair.prototype.deselect=function(){var c=this.c;c.getContext('2d').clearRect(0,0,c.width,c.height);};
Crosshair.prototype.destroy=function(){};

// ---- legend: values at the moment shown; a click on a name hides or shows its line ----
function legendFormatter(data){
 var g=data.dygraph,u=g.kelpUnit,vis=g.visibility(),html='';
 html+='<span class="when">'+(data.x===undefined?'&#160;':esc(ftime(data.x)))+'</span>';
 data.series.forEach(function(s,i){
  var v=data.x===undefined||s.y===undefined||s.y===null||isNaN(s.y)?'':': '+esc(human(s.y,u));
  html+='<span class="ser'+(vis[i]?'':' off')+'" data-i="'+i+'"><i style="background:'+s.color+'"></i>'+
   esc(s.label)+v+'</span>';});
 return html;}

// The band of a line's minima and maxima as one shape a run, which a browser
// fills far faster than the library's shape per point.
function bandPlotter(e){
 var ctx=e.drawingContext,a=e.plotArea,pts=e.points,run=[],rgb=Dygraph.toRGB_(e.color);
 ctx.fillStyle='rgba('+rgb.r+','+rgb.g+','+rgb.b+',0.18)';
 function flush(){if(run.length>1){ctx.beginPath();ctx.moveTo(run[0][0],run[0][1]);
  for(var i=1;i<run.length;i++)ctx.lineTo(run[i][0],run[i][1]);
  for(i=run.length-1;i>=0;i--)ctx.lineTo(run[i][0],run[i][2]);ctx.closePath();ctx.fill();}run=[];}
 for(var i=0;i<pts.length;i++){var p=pts[i];
  if(p.y===null||p.y===undefined||isNaN(p.y)||isNaN(p.y_top)||isNaN(p.y_bottom)){flush();continue;}
  run.push([p.canvasx,a.h*p.y_top+a.y,a.h*p.y_bottom+a.y]);}
 flush();}

function box(c,i){var b=document.createElement('div');b.className='chart '+c.type;b.id='chart'+i;
 b.setAttribute('data-type',c.type);var h=document.createElement('h2');
 h.textContent=c.title+(c.unit&&c.type==='line'?', '+c.unit:'');b.appendChild(h);root.appendChild(b);return b;}
function note(b,text){if(!text)return;var n=document.createElement('div');n.className='cnote';n.textContent=text;b.appendChild(n);}

function lineChart(b,c){
 // The library stacks the last line at the bottom: the first one given goes there.
 var ser=c.stack?c.series.slice().reverse():c.series,bands=false,marks=0;
 ser.forEach(function(s){if(s.lo)bands=true;});
 var rows=new Array(R.length);
 for(var k=0;k<R.length;k++){var bi=R[k],row=[X[k]];
  for(var j=0;j<ser.length;j++){var s=ser[j],f=s.k||1,m=s.v?s.v[bi]:s.m[bi],v=null;
   if(m!==null&&m!==undefined){marks++;m*=f;v=bands?(s.lo?[s.lo[bi]*f,m,s.hi[bi]*f]:[m,m,m]):m;}
   row.push(v);}
  rows[k]=row;}
 var plot=document.createElement('div');plot.className='plot';b.appendChild(plot);
 var leg=document.createElement('div');leg.className='legend';b.appendChild(leg);
 note(b,c.note);
 var u=c.unit;
 var o={
  labels:['time'].concat(ser.map(function(s){return s.name;})),
  colors:ser.map(function(s){return COL[c.series.indexOf(s)%COL.length];}),
  labelsUTC:true,customBars:bands,stackedGraph:!!c.stack,fillGraph:!!c.stack,fillAlpha:c.stack?0.55:0.15,
  strokeWidth:1.3,connectSeparatedPoints:false,includeZero:true,labelsShowZeroValues:true,
  legend:'always',labelsDiv:leg,legendFormatter:legendFormatter,highlightCircleSize:2.5,
  dateWindow:win[0]===full[0]&&win[1]===full[1]?null:win,xRangePad:0,yRangePad:4,
  axes:{x:{ticker:ticker,valueFormatter:function(ms){return ftime(ms);},pixelsPerLabel:90,axisLabelWidth:110},
   y:{axisLabelWidth:LEFT-6,labelsKMG2:u==='B'||u==='B/s',axisLabelFormatter:function(v){return human(v,u);},
    valueFormatter:function(v){return human(v,u);}}},
  underlayCallback:underlay,plugins:[new Crosshair()],
  drawCallback:function(gr){if(gr===graphs[0])follow(gr.xAxisRange());},
  highlightCallback:function(ev,x){heats.forEach(function(h){h.cursor(x);});},
  unhighlightCallback:function(){heats.forEach(function(h){h.cursor(null);});}};
 if(bands)o.plotter=[bandPlotter,Dygraph.Plotters.linePlotter];
 var g=new Dygraph(plot,rows,o);
 g.kelpUnit=u;
 leg.addEventListener('click',function(ev){var s=ev.target.closest?ev.target.closest('.ser'):null;
  if(!s)return;var i=+s.getAttribute('data-i');g.setVisibility(i,!g.visibility()[i]);});
 graphs.push(g);
 b.setAttribute('data-lib','dygraph');
 return marks;}

// ---- heat maps: cells drawn here, on the same time axis as the charts ----
var ALPHA='0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-';
function heatColour(l){var f=l/63,r,gg,bb;
 if(f<0.5){var u=f*2;r=240-10*u;gg=248-40*u;bb=250-200*u;}else{var t=(f-0.5)*2;r=230-30*t;gg=208-178*t;bb=50-30*t;}
 return 'rgb('+Math.round(r)+','+Math.round(gg)+','+Math.round(bb)+')';}
function Heat(b,c){
 var self=this;this.c=c;this.b=b;this.at=null;
 this.cv=document.createElement('canvas');b.appendChild(this.cv);
 var keys=document.createElement('div');keys.className='keys';
 [['0%',heatColour(0)],['50%',heatColour(32)],['100%',heatColour(63)],['no data','#eee']].forEach(function(k){
  var s=document.createElement('span'),i=document.createElement('i');i.style.background=k[1];s.appendChild(i);
  s.appendChild(document.createTextNode(k[0]));keys.appendChild(s);});
 b.appendChild(keys);note(b,c.note);
 // Column k covers buckets [k*nb/cols, (k+1)*nb/cols); its times are theirs.
 var nb=T.length,cols=c.cols;this.t0=[];this.t1=[];
 for(var k=0;k<cols;k++){var a=Math.floor(k*nb/cols),z=Math.floor((k+1)*nb/cols),s=null,e=null;
  for(var q=a;q<z;q++)if(T[q]!==null){if(s===null)s=T[q]*1000;e=T[q]*1000;}
  this.t0.push(s);this.t1.push(e);}
 var step=(full[1]-full[0])/Math.max(1,cols);
 for(k=0;k<cols;k++)if(this.t0[k]!==null){var nx=null;for(var q2=k+1;q2<cols&&nx===null;q2++)nx=this.t0[q2];
  this.t1[k]=nx!==null?nx:Math.max(this.t1[k]+step/4,this.t1[k]+1000);}
 this.marks=0;for(k=0;k<c.cells.length;k++)if(c.cells.charAt(k)!=='.')this.marks++;
 var drag=null;
 function tx(ev){var r=self.cv.getBoundingClientRect(),a=self.area();return {px:ev.clientX-r.left,py:ev.clientY-r.top,
  t:win[0]+(ev.clientX-r.left-a.x)/a.w*(win[1]-win[0])};}
 this.cv.addEventListener('mousedown',function(ev){drag=tx(ev);ev.preventDefault();});
 this.cv.addEventListener('mousemove',function(ev){var p=tx(ev);
  if(drag){self.draw(drag.px,p.px);return;}
  var a=self.area(),r=Math.floor((p.py-self.TP)/self.rh),k=self.colAt(p.t);
  if(p.px<a.x||p.px>a.x+a.w||r<0||r>=c.rows.length||k<0){hideTip();return;}
  var ch=c.cells.charAt(r*cols+k);
  showTip(ev,c.rows[r]+'\n'+ftime(self.t0[k])+'\npeak '+(ch==='.'?'-':human(ALPHA.indexOf(ch)/63*c.max,c.unit)));});
 this.cv.addEventListener('mouseleave',hideTip);
 window.addEventListener('mouseup',function(ev){if(!drag)return;var p=tx(ev),d=drag;drag=null;
  if(Math.abs(p.px-d.px)>6)zoomTo([Math.min(d.t,p.t),Math.max(d.t,p.t)]);else self.draw();});
 this.cv.addEventListener('dblclick',function(){zoomTo(null);});
 b.setAttribute('data-lib','canvas');}
Heat.prototype.area=function(){var w=this.cv.clientWidth||960;
 for(var i=0;i<graphs.length;i++){var a=graphs[i].getArea();if(a.w>0)return {x:a.x,w:a.w};}
 return {x:LEFT,w:w-LEFT-8};};
Heat.prototype.colAt=function(t){for(var k=0;k<this.c.cols;k++)if(this.t0[k]!==null&&t>=this.t0[k]&&t<this.t1[k])return k;return -1;};
Heat.prototype.cursor=function(t){this.at=t;this.draw();};
Heat.prototype.draw=function(selA,selB){
 var c=this.c,rows=c.rows.length,cols=c.cols,rh=Math.max(2,Math.min(14,Math.floor(480/rows))),TP=6;
 this.rh=rh;this.TP=TP;
 var W=this.cv.clientWidth||960,H=TP+rows*rh+22,dpr=window.devicePixelRatio||1;
 this.cv.width=Math.round(W*dpr);this.cv.height=Math.round(H*dpr);this.cv.style.height=H+'px';
 var x=this.cv.getContext('2d');x.setTransform(dpr,0,0,dpr,0,0);x.clearRect(0,0,W,H);
 var a=this.area(),t0=win[0],t1=win[1],sx=function(t){return a.x+(t-t0)/(t1-t0)*a.w;};
 x.save();x.beginPath();x.rect(a.x,TP,a.w,rows*rh);x.clip();
 x.fillStyle='#eee';x.fillRect(a.x,TP,a.w,rows*rh);
 for(var k=0;k<cols;k++){if(this.t0[k]===null)continue;var xa=sx(this.t0[k]),xb=sx(this.t1[k]);
  if(xb<a.x||xa>a.x+a.w)continue;var w=Math.max(1,xb-xa);
  for(var r=0;r<rows;r++){var ch=c.cells.charAt(r*cols+k);if(ch==='.')continue;
   x.fillStyle=heatColour(ALPHA.indexOf(ch));x.fillRect(xa,TP+r*rh,w+0.5,rh);}}
 D.events.forEach(function(e){var ex=sx(e[0]*1000);if(ex>=a.x&&ex<=a.x+a.w)eventLine(x,Math.round(ex)+0.5,TP,TP+rows*rh);});
 if(this.at!==null){var cx=Math.floor(sx(this.at))+0.5;x.strokeStyle='rgba(0,0,0,0.6)';x.beginPath();
  x.moveTo(cx,TP);x.lineTo(cx,TP+rows*rh);x.stroke();}
 if(selA!==undefined){x.fillStyle='rgba(60,60,60,0.25)';x.fillRect(Math.min(selA,selB),TP,Math.abs(selB-selA),rows*rh);}
 x.restore();
 x.font='10px sans-serif';x.fillStyle='#333';x.textAlign='right';
 var every=Math.ceil(11/rh);
 for(r=0;r<rows;r+=every){var name=c.rows[r];while(name.length>3&&x.measureText(name).width>a.x-6)name='\u2026'+name.slice(2);
  x.fillText(name,a.x-4,TP+r*rh+Math.min(rh,10));}
 x.fillStyle='#555';x.textAlign='center';
 roundTicks(t0,t1,a.w).forEach(function(k){x.fillText(k[1],sx(k[0]),TP+rows*rh+15);});
 this.b.setAttribute('data-window',Math.round(t0)+','+Math.round(t1));};

// Ticks at round times for the heat maps, as the charts have them: the date
// at midnight or once at the first tick.
function roundTicks(t0,t1,px){
 var steps=[1,2,5,10,15,30,60,120,300,600,900,1800,3600,7200,10800,21600,43200,86400,172800,604800],
  want=(t1-t0)/1000/Math.max(1,px/100),step=steps[steps.length-1];
 for(var i=0;i<steps.length;i++)if(steps[i]>=want){step=steps[i];break;}
 var out=[],ms=step*1000,dated=false;
 for(var t=Math.ceil(t0/ms)*ms;t<=t1;t+=ms){var d=new Date(t),mid=t%86400000===0,l;
  if(mid||step>=86400){l=fday(t);dated=true;}
  else l=p2(d.getUTCHours())+':'+p2(d.getUTCMinutes())+(step<60?':'+p2(d.getUTCSeconds()):'');
  out.push([t,l]);}
 if(!dated&&out.length)out[0][1]=fday(out[0][0])+' '+out[0][1];
 return out;}

// Every chart shows the same stretch of time.
function follow(range){win=[range[0],range[1]];heats.forEach(function(h){h.draw();});}
function zoomTo(range){
 if(graphs.length){graphs[0].updateOptions({dateWindow:range});if(!range)follow(full);}
 else follow(range||full);}

function barsChart(b,c){var d=document.createElement('div');d.className='fs';
 c.rows.forEach(function(r){var n=document.createElement('div');n.className='name';n.textContent=r[0];
  var bar=document.createElement('div');bar.className='bar';var s=document.createElement('span');
  s.style.width=Math.max(0.5,Math.min(100,r[1]))+'%';if(r[1]>=90)s.className='full';bar.appendChild(s);
  var pk=document.createElement('b');pk.style.left='calc('+Math.min(100,r[2])+'% - 1px)';bar.appendChild(pk);
  bar.title=r[0]+': latest '+human(r[1],'%')+', peak '+human(r[2],'%');
  var v=document.createElement('div');v.className='val';
  v.textContent=human(r[1],'%')+' (peak '+human(r[2],'%')+')'+(r[3]?', gone before the end':'');
  if(r[3])n.style.color='#888';
  d.appendChild(n);d.appendChild(bar);d.appendChild(v);});
 b.appendChild(d);
 var k=document.createElement('div');k.className='cnote';k.textContent='bar: latest; black mark: peak over the run';b.appendChild(k);
 return c.rows.length;}

function topChart(b,c){var t=document.createElement('table');t.className='top';
 t.innerHTML='<colgroup><col style="width:70px"><col style="width:150px"><col style="width:100px">'+
  '<col style="width:80px"><col style="width:100px"><col style="width:128px"><col></colgroup>'+
  '<tr><th>PID</th><th class="l">Command</th><th>'+(c.secs?'CPU seconds':'%CPU summed')+
  '</th><th>peak %CPU</th><th>peak resident</th><th class="l">%CPU over the run</th><th class="l">Command line (UARG)</th></tr>';
 var marks=0;c.rows.forEach(function(r){var tr=document.createElement('tr');
  [[r[0],''],[r[1],'l cmd'],[human(r[2],''),''],[human(r[3],'%'),''],[human(r[4],'B'),'']].forEach(function(v){
   var td=document.createElement('td');td.className=v[1];td.textContent=v[0];tr.appendChild(td);});
  var td=document.createElement('td');td.className='spark';
  var sv=document.createElementNS('http://www.w3.org/2000/svg','svg');sv.setAttribute('viewBox','0 0 120 24');
  sv.setAttribute('width','120');sv.setAttribute('height','24');
  var m=0;r[5].forEach(function(v){if(v>m)m=v;});var d='';
  r[5].forEach(function(v,i){d+=(i?'L':'M')+(i*120/Math.max(1,r[5].length-1)).toFixed(1)+' '+(23-v/Math.max(m,1)*22).toFixed(1);});
  var p=document.createElementNS('http://www.w3.org/2000/svg','path');p.setAttribute('d',d);p.setAttribute('fill','none');
  p.setAttribute('stroke','#1f77b4');sv.appendChild(p);td.appendChild(sv);tr.appendChild(td);marks++;
  var ta=document.createElement('td');ta.className='l cmd';ta.textContent=r[6];tr.appendChild(ta);t.appendChild(tr);});
 b.appendChild(t);note(b,c.note);return marks;}

var drawn=0;
D.charts.forEach(function(c,i){var b=box(c,i),marks=0;
 if(c.type==='line')marks=lineChart(b,c);
 else if(c.type==='heat'){var h=new Heat(b,c);heats.push(h);marks=h.marks;}
 else if(c.type==='bars')marks=barsChart(b,c);
 else if(c.type==='top')marks=topChart(b,c);
 b.setAttribute('data-marks',String(marks));if(marks>0)drawn++;});
if(graphs.length>1)Dygraph.synchronize(graphs,{zoom:true,selection:true,range:false});
heats.forEach(function(h){h.draw();});
window.addEventListener('resize',function(){heats.forEach(function(h){h.draw();});});
window.kelpCharts=graphs;
var de=document.documentElement;
de.setAttribute('data-kelp-charts',String(D.charts.length));
de.setAttribute('data-kelp-drawn',String(drawn));

// The test hook: a drag across the first chart, as a user zooms, and a hover.
function fire(el,type,x,y){el.dispatchEvent(new MouseEvent(type,{bubbles:true,cancelable:true,view:window,
 clientX:x,clientY:y,button:0,buttons:type==='mouseup'?0:1}));}
function selfTest(){
 if(graphs.length<2){de.setAttribute('data-kelp-zoom','fewer than two charts');return;}
 var g=graphs[0],a=g.getArea();g.graphDiv.scrollIntoView();
 var r=g.graphDiv.getBoundingClientRect(),y=r.top+a.y+a.h/2,xa=r.left+a.x+a.w*0.3,xb=r.left+a.x+a.w*0.6;
 var el=document.elementFromPoint(xa,y);
 fire(el,'mousedown',xa,y);fire(el,'mousemove',(xa+xb)/2,y);fire(el,'mousemove',xb,y);fire(el,'mouseup',xb,y);
 var w=g.xAxisRange(),bad=[];
 if(!g.isZoomed('x')||w[1]-w[0]>0.5*(full[1]-full[0]))bad.push('the dragged chart did not zoom');
 graphs.forEach(function(o,k){var ow=o.xAxisRange();if(Math.abs(ow[0]-w[0])>1||Math.abs(ow[1]-w[1])>1)bad.push('chart '+k+' not zoomed with it');});
 heats.forEach(function(h,k){var hw=h.b.getAttribute('data-window');
  if(hw!==Math.round(w[0])+','+Math.round(w[1]))bad.push('heat map '+k+' not on the same time');});
 de.setAttribute('data-kelp-zoom',bad.length?bad.join('; '):'ok');
 var xm=r.left+a.x+a.w*0.5;el=document.elementFromPoint(xm,y);fire(el,'mousemove',xm,y);
 var row=g.getSelection(),sel=[];
 if(row<0)sel.push('no moment shown');
 graphs.forEach(function(o,k){if(o.getSelection()!==row)sel.push('chart '+k+' shows another moment');});
 de.setAttribute('data-kelp-select',sel.length?sel.join('; '):'ok');}
if(location.hash==='#selftest'){try{selfTest();}catch(e){de.setAttribute('data-kelp-zoom','error: '+e);}}
de.setAttribute('data-kelp-ms',String(Math.round(performance.now())));
de.setAttribute('data-kelp-done','1');
// The page is drawn by the time it has loaded: the benchmark reads this.
window.addEventListener('load',function(){de.setAttribute('data-kelp-load',String(Math.round(performance.now())));});
})();
)JS";
