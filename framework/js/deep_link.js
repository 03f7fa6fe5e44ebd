if(window.selvarin){window.selvarin.deepLink={};}
