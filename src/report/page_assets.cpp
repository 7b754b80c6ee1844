// Styles and script of the HTML page, inline so the page needs nothing else.
#include "report/page_assets.h"

const char page_css[] = R"CSS(
body{font:14px/1.4 system-ui,sans-serif;margin:16px 24px;color:#222;background:#fff}
h1{font-size:20px;margin:0 0 8px}
h2{font-size:15px;margin:18px 0 4px}
table.facts th{text-align:left;padding-right:14px;font-weight:600;color:#555}
.damage{background:#fff3f0;border:1px solid #e0a090;padding:6px 10px;margin:10px 0}
.note,.cnote{color:#666;font-size:12px}
.chart{margin:6px 0 18px;max-width:1000px}
.chart svg,.chart canvas{display:block;width:100%;height:auto;border:1px solid #e4e4e4}
.legend span{display:inline-block;margin-right:14px;font-size:12px}
.legend i{display:inline-block;width:10px;height:10px;margin-right:4px;vertical-align:-1px}
#tip{position:fixed;display:none;background:#222;color:#fff;font-size:12px;padding:4px 7px;
 border-radius:3px;pointer-events:none;white-space:pre;z-index:9}
table.top{border-collapse:collapse;font-size:13px}
table.top td,table.top th{padding:2px 8px;border-bottom:1px solid #eee;text-align:right}
table.top td.l,table.top th.l{text-align:left}
details{margin:8px 0}
pre{font-size:12px;max-height:420px;overflow:auto;background:#f7f7f7;padding:6px}
)CSS";

// Kept apart from the drawing script, so even a failure to parse that one is seen.
const char page_error_catcher[] = R"JS(
window.kelpErrors=[];
window.addEventListener('error',function(e){window.kelpErrors.push(String(e.message));
 document.documentElement.setAttribute('data-kelp-errors',String(window.kelpErrors.length));});
)JS";

const char page_script[] = R"JS(
(function(){
'use strict';
var D=JSON.parse(document.getElementById('kelp-data').textContent);
var NS='http://www.w3.org/2000/svg';
var COL=['#1f77b4','#d62728','#2ca02c','#ff7f0e','#9467bd','#8c564b','#e377c2','#17becf',
 '#7f7f7f','#bcbd22','#393b79','#ad494a','#637939','#8c6d31','#843c39','#7b4173'];
var MON=['JAN','FEB','MAR','APR','MAY','JUN','JUL','AUG','SEP','OCT','NOV','DEC'];
var tip=document.getElementById('tip');
var T=D.t, tmin=Infinity, tmax=-Infinity;
T.forEach(function(t){if(t!==null){if(t<tmin)tmin=t;if(t>tmax)tmax=t;}});
if(tmin===Infinity){tmin=0;tmax=1;}
if(tmax===tmin){tmin-=30;tmax+=30;}
function p2(n){return (n<10?'0':'')+n;}
function ftime(t,sec){var d=new Date(t*1000);
 return p2(d.getUTCDate())+'-'+MON[d.getUTCMonth()]+' '+p2(d.getUTCHours())+':'+p2(d.getUTCMinutes())+
  (sec?':'+p2(d.getUTCSeconds()):'');}
function fnum(v){if(v===null||v===undefined)return '-';var a=Math.abs(v);
 return a>=1e6?v.toExponential(3):a>=100?v.toFixed(0):a>=10?v.toFixed(1):v.toFixed(2);}
function el(tag,attrs,parent){var e=document.createElementNS(NS,tag);
 for(var k in attrs)e.setAttribute(k,attrs[k]);if(parent)parent.appendChild(e);return e;}
function nice(v){if(!(v>0))return 1;var p=Math.pow(10,Math.floor(Math.log10(v))),f=v/p;
 return (f<=1?1:f<=2?2:f<=5?5:10)*p;}
function showTip(ev,text){tip.textContent=text;tip.style.display='block';
 tip.style.left=Math.min(ev.clientX+14,window.innerWidth-260)+'px';tip.style.top=(ev.clientY+12)+'px';}
function hideTip(){tip.style.display='none';}
function legend(box,names){var d=document.createElement('div');d.className='legend';
 names.forEach(function(n,i){var s=document.createElement('span'),c=document.createElement('i');
  c.style.background=n[1]||COL[i%COL.length];s.appendChild(c);s.appendChild(document.createTextNode(n[0]));
  d.appendChild(s);});box.appendChild(d);}
var W=960,H=210,L=64,T0=10,B=26;
function frame(box,ymin,ymax,unit,right){
 var R=right?64:16;
 var svg=el('svg',{viewBox:'0 0 '+W+' '+H,role:'img'});box.appendChild(svg);
 var g={svg:svg,L:L,R:R,x:function(t){return L+(t-tmin)/(tmax-tmin)*(W-L-R);},
  y:function(v){return T0+(1-(v-ymin)/(ymax-ymin))*(H-T0-B);}};
 for(var k=0;k<=5;k++){var v=ymin+(ymax-ymin)*k/5,y=g.y(v);
  el('line',{x1:L,x2:W-R,y1:y,y2:y,stroke:'#eee'},svg);
  el('text',{x:L-6,y:y+4,'text-anchor':'end','font-size':11,fill:'#555'},svg).textContent=fnum(v);}
 var span=tmax-tmin,sec=span<900;
 for(k=0;k<=5;k++){var t=tmin+span*k/5,x=g.x(t);
  el('line',{x1:x,x2:x,y1:T0,y2:H-B,stroke:'#f2f2f2'},svg);
  el('text',{x:x,y:H-B+16,'text-anchor':k===0?'start':k===5?'end':'middle','font-size':11,fill:'#555'},svg)
   .textContent=ftime(t,sec);}
 el('rect',{x:L,y:T0,width:W-L-R,height:H-T0-B,fill:'none',stroke:'#ccc'},svg);
 D.events.forEach(function(e){var x=g.x(e[0]);
  var ln=el('line',{x1:x,x2:x,y1:T0,y2:H-B,stroke:'#c03','stroke-width':1.5,'stroke-dasharray':'4 3',
   'class':'event'},svg);el('title',{},ln).textContent=ftime(e[0],true)+' '+e[1];});
 return g;}
function path(g,vals,yf){var d='',pen=false;
 for(var i=0;i<vals.length;i++){var v=vals[i],t=T[i];
  if(v===null||v===undefined||t===null){pen=false;continue;}
  d+=(pen?'L':'M')+g.x(t).toFixed(1)+' '+yf(v).toFixed(1);pen=true;}
 return d;}
function band(g,lo,hi,yf){var d='',seg=[];
 function flush(){if(seg.length){var a=seg.map(function(p){return g.x(p[0]).toFixed(1)+' '+yf(p[2]).toFixed(1);}),
   b=seg.slice().reverse().map(function(p){return g.x(p[0]).toFixed(1)+' '+yf(p[1]).toFixed(1);});
   d+='M'+a.join('L')+'L'+b.join('L')+'Z';seg=[];}}
 for(var i=0;i<hi.length;i++){if(hi[i]===null||T[i]===null){flush();continue;}seg.push([T[i],lo[i],hi[i]]);}
 flush();return d;}
function hover(box,g,lines){var svg=g.svg,cur=el('line',{y1:T0,y2:H-B,stroke:'#999',visibility:'hidden'},svg);
 svg.addEventListener('mousemove',function(ev){var r=svg.getBoundingClientRect(),
  x=(ev.clientX-r.left)/r.width*W,best=-1,bd=Infinity;
  for(var i=0;i<T.length;i++){if(T[i]===null)continue;var dd=Math.abs(g.x(T[i])-x);if(dd<bd){bd=dd;best=i;}}
  if(best<0)return;cur.setAttribute('x1',g.x(T[best]));cur.setAttribute('x2',g.x(T[best]));
  cur.setAttribute('visibility','visible');
  var txt=ftime(T[best],true);lines.forEach(function(s){var v=s.v||s.mean||s.hi;
   txt+='\n'+s.name+': '+fnum(v[best]);if(s.lo&&s.lo[best]!==null)txt+=' (min '+fnum(s.lo[best])+', max '+fnum(s.hi[best])+')';});
  showTip(ev,txt);});
 svg.addEventListener('mouseleave',function(){cur.setAttribute('visibility','hidden');hideTip();});}
function range(list){var lo=0,hi=0;list.forEach(function(s){[s.v,s.hi,s.lo].forEach(function(a){if(a)a.forEach(function(v){
 if(v!==null){if(v>hi)hi=v;if(v<lo)lo=v;}});});});return [lo,hi];}
function lineChart(box,c){var r=range(c.series),ymax=nice(r[1]),ymin=r[0]<0?-nice(-r[0]):0;
 if(c.unit==='%'&&ymax<=100&&ymin===0)ymax=r[1]>50||r[1]===0?100:ymax;
 var g=frame(box,ymin,ymax,c.unit,false),marks=0;
 c.series.forEach(function(s,i){var col=COL[i%COL.length];
  if(s.lo){var d=band(g,s.lo,s.hi,g.y);if(d){el('path',{d:d,fill:col,'fill-opacity':0.18,stroke:'none'},g.svg);}}
  var p=path(g,s.v||s.mean,g.y);if(p){el('path',{d:p,fill:'none',stroke:col,'stroke-width':1.4,'class':'mark'},g.svg);marks++;}});
 legend(box,c.series.map(function(s){return [s.name];}));hover(box,g,c.series);return marks;}
function stackChart(box,c){var n=T.length,base=new Array(n).fill(0),marks=0;
 var right=c.right&&c.right[0],rmax=right?nice(range([right])[1]):1;
 var g=frame(box,0,100,'%',!!right);
 c.series.forEach(function(s,i){var v=s.mean||s.v,top=[],d='',seg=[];
  for(var k=0;k<n;k++){top.push(v[k]===null?null:base[k]+v[k]);}
  var lo=base.slice(),hi=top;d=band(g,lo.map(function(x,k){return hi[k]===null?null:x;}),hi,g.y);
  if(d){el('path',{d:d,fill:COL[i],'fill-opacity':0.75,stroke:'none','class':'mark'},g.svg);marks++;}
  for(k=0;k<n;k++)if(top[k]!==null)base[k]=top[k];});
 var lines=c.series.slice();
 if(c.peak){var pk=c.peak[0];var p=path(g,pk.hi||pk.v,g.y);
  if(p){el('path',{d:p,fill:'none',stroke:'#000','stroke-width':1,'stroke-opacity':0.6,'class':'mark'},g.svg);marks++;}
  lines.push({name:pk.name,v:pk.hi||pk.v});}
 if(right){var yr=function(v){return T0+(1-v/rmax)*(H-T0-B);};var q=path(g,right.v||right.hi,yr);
  if(q){el('path',{d:q,fill:'none',stroke:'#9467bd','stroke-width':1.5,'class':'mark'},g.svg);marks++;}
  for(var k=0;k<=5;k++){var v=rmax*k/5;el('text',{x:W-g.R+6,y:yr(v)+4,'font-size':11,fill:'#9467bd'},g.svg).textContent=fnum(v);}
  lines.push({name:right.name,v:right.v||right.hi});}
 var names=c.series.map(function(s,i){return [s.name,COL[i]];});
 if(c.peak)names.push([c.peak[0].name,'#555']);if(right)names.push(['CPUs (right axis)','#9467bd']);
 legend(box,names);hover(box,g,lines);return marks;}
var ALPHA='0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-';
function heatColour(l){var f=l/63,r,gg,b;
 if(f<0.5){var u=f*2;r=240-10*u;gg=248-40*u;b=250-200*u;}else{var t=(f-0.5)*2;r=230-30*t;gg=208-178*t;b=50-30*t;}
 return 'rgb('+Math.round(r)+','+Math.round(gg)+','+Math.round(b)+')';}
function heatChart(box,c){var rows=c.rows.length,cols=c.cols,rh=Math.max(2,Math.min(14,Math.floor(480/rows))),
 LW=110,PW=W-LW-16,cw=PW/cols,TP=10,ch=TP+rows*rh+26,cv=document.createElement('canvas'),marks=0;
 cv.width=W;cv.height=ch;box.appendChild(cv);var x=cv.getContext('2d');x.font='10px sans-serif';
 var nb=T.length;
 function colTime(k){var b=Math.floor(k*nb/cols);while(b<nb&&T[b]===null)b++;return b<nb?T[b]:null;}
 for(var r=0;r<rows;r++){for(var k=0;k<cols;k++){var ch1=c.cells.charAt(r*cols+k);
   if(ch1==='.'){x.fillStyle='#eee';}else{x.fillStyle=heatColour(ALPHA.indexOf(ch1));marks++;}
   x.fillRect(LW+k*cw,TP+r*rh,Math.ceil(cw),rh);}
  var every=Math.ceil(12/rh);if(r%every===0){x.fillStyle='#333';x.textAlign='right';
   x.fillText(c.rows[r],LW-4,TP+r*rh+Math.min(rh,10));}}
 x.fillStyle='#555';x.textAlign='left';var span=tmax-tmin;
 for(k=0;k<=4;k++){var tk=colTime(Math.min(cols-1,Math.floor(k*(cols-1)/4)));
  if(tk!==null){x.textAlign=k===0?'left':k===4?'right':'center';x.fillText(ftime(tk,span<900),LW+k*PW/4,TP+rows*rh+16);}}
 D.events.forEach(function(e){var best=-1;for(var k=0;k<cols;k++){var t=colTime(k);if(t!==null&&t<=e[0])best=k;}
  if(best>=0){x.strokeStyle='#c03';x.setLineDash([4,3]);x.beginPath();x.moveTo(LW+best*cw,TP);
   x.lineTo(LW+best*cw,TP+rows*rh);x.stroke();}});
 cv.addEventListener('mousemove',function(ev){var b=cv.getBoundingClientRect(),px=(ev.clientX-b.left)/b.width*W,
  py=(ev.clientY-b.top)/b.height*ch,k=Math.floor((px-LW)/cw),r=Math.floor((py-TP)/rh);
  if(k<0||k>=cols||r<0||r>=rows){hideTip();return;}var ch1=c.cells.charAt(r*cols+k),t=colTime(k);
  showTip(ev,c.rows[r]+'\n'+(t===null?'':ftime(t,true))+'\npeak '+(ch1==='.'?'-':fnum(ALPHA.indexOf(ch1)/63*c.max))+' '+c.unit);});
 cv.addEventListener('mouseleave',hideTip);
 legend(box,[['0%',heatColour(0)],['50%',heatColour(32)],['100%',heatColour(63)],['no data','#eee']]);
 if(c.note){var n=document.createElement('div');n.className='cnote';n.textContent=c.note;box.appendChild(n);}
 return marks;}
function barsChart(box,c){var n=c.rows.length,rh=18,h=n*rh+24,LW=220,svg=el('svg',{viewBox:'0 0 '+W+' '+h},box),marks=0,
 sx=function(v){return LW+v/100*(W-LW-60);};
 for(var k=0;k<=4;k++){var xx=sx(k*25);el('line',{x1:xx,x2:xx,y1:0,y2:n*rh,stroke:'#eee'},svg);
  el('text',{x:xx,y:n*rh+16,'text-anchor':'middle','font-size':11,fill:'#555'},svg).textContent=(k*25)+'%';}
 c.rows.forEach(function(r,i){var y=i*rh;el('text',{x:LW-6,y:y+13,'text-anchor':'end','font-size':12},svg).textContent=r[0];
  var b=el('rect',{x:LW,y:y+3,width:Math.max(1,sx(Math.min(100,r[1]))-LW),height:rh-6,fill:r[1]>=90?'#d62728':'#1f77b4','class':'mark'},svg);
  el('title',{},b).textContent=r[0]+': latest '+fnum(r[1])+'%, peak '+fnum(r[2])+'%';marks++;
  var px=sx(Math.min(100,r[2]));el('line',{x1:px,x2:px,y1:y+1,y2:y+rh-1,stroke:'#000','stroke-width':2},svg);
  el('text',{x:W-54,y:y+13,'font-size':11,fill:'#555'},svg).textContent=fnum(r[1])+' / '+fnum(r[2]);});
 legend(box,[['latest','#1f77b4'],['peak (black mark)','#000']]);return marks;}
function topChart(box,c){var t=document.createElement('table');t.className='top';
 t.innerHTML='<tr><th>PID</th><th class="l">Command</th><th>'+(c.secs?'CPU seconds':'%CPU summed')+
  '</th><th>peak %CPU</th><th>peak ResSet KB</th><th class="l">%CPU over the run</th><th class="l">Command line (UARG)</th></tr>';
 var marks=0;c.rows.forEach(function(r){var tr=document.createElement('tr');
  [[r[0],''],[r[1],'l'],[fnum(r[2]),''],[fnum(r[3]),''],[fnum(r[4]),'']].forEach(function(v){var td=document.createElement('td');
   td.className=v[1];td.textContent=v[0];tr.appendChild(td);});
  var td=document.createElement('td'),sv=el('svg',{viewBox:'0 0 120 24',width:120,height:24},td),m=0;
  r[5].forEach(function(v){if(v>m)m=v;});var d='';r[5].forEach(function(v,i){d+=(i?'L':'M')+(i*2).toFixed(1)+' '+(23-v/Math.max(m,1)*22).toFixed(1);});
  el('path',{d:d,fill:'none',stroke:'#1f77b4','class':'mark'},sv);marks++;tr.appendChild(td);
  var ta=document.createElement('td');ta.className='l';ta.textContent=r[6];tr.appendChild(ta);t.appendChild(tr);});
 box.appendChild(t);if(c.note){var n=document.createElement('div');n.className='cnote';n.textContent=c.note;box.appendChild(n);}
 return marks;}
var root=document.getElementById('charts'),drawn=0;
D.charts.forEach(function(c,i){var box=document.createElement('div');box.className='chart';box.id='chart'+i;
 box.setAttribute('data-type',c.type);var h=document.createElement('h2');h.textContent=c.title+(c.unit&&c.type!=='bars'&&c.type!=='top'?', '+c.unit:'');box.appendChild(h);root.appendChild(box);
 var marks=c.type==='line'?lineChart(box,c):c.type==='stack'?stackChart(box,c):c.type==='heat'?heatChart(box,c):
  c.type==='bars'?barsChart(box,c):c.type==='top'?topChart(box,c):0;
 box.setAttribute('data-marks',String(marks));if(marks>0)drawn++;});
document.documentElement.setAttribute('data-kelp-charts',String(D.charts.length));
document.documentElement.setAttribute('data-kelp-drawn',String(drawn));
document.documentElement.setAttribute('data-kelp-ms',String(Math.round(performance.now())));
document.documentElement.setAttribute('data-kelp-done','1');
})();
)JS";
